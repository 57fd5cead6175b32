#ifndef VELTRIN_PHRASEINPUT_H
#define VELTRIN_PHRASEINPUT_H

#include <string>

// Where veltrin-cli takes the master phrase from.
enum class PhraseSource {
    Terminal,       // asked for twice on the terminal, without echo
    StandardInput,  // the first line of stdin, taken as its own confirmation
};

// Reads the master phrase and its confirmation as bytes, without their line
// endings. On failure returns false with error saying what went wrong; the
// phrases are then empty.
bool readPhrases(PhraseSource source, std::string &master, std::string &confirmation, std::string &error);

// Overwrites a secret before it is released.
void wipe(std::string &secret);

#endif
