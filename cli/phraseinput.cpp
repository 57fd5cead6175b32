#include "phraseinput.h"

#include "secretterminal.h"

#include <cstdio>

namespace {

// The first line of stdin without its line ending; end of input before any
// line gives the empty text.
bool readFirstLine(std::FILE *input, std::string &line)
{
    line.clear();
    int c;
    while ((c = std::getc(input)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (std::ferror(input))
        return false;
    if (c == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

bool readPhrases(PhraseSource source, std::string &master, std::string &confirmation, std::string &error)
{
    bool ok = false;
    if (source == PhraseSource::Terminal) {
        SecretTerminal terminal;
        if (!terminal.error().empty())
            error = terminal.error();
        else if (!terminal.readLine("Master phrase: ", master) || !terminal.readLine("Confirm phrase: ", confirmation))
            error = "cannot read the master phrase from the terminal";
        else
            ok = true;
    } else {
        ok = readFirstLine(stdin, master);
        if (ok)
            confirmation = master;
        else
            error = "cannot read the master phrase from standard input";
    }
    if (!ok) {
        wipe(master);
        wipe(confirmation);
    }
    return ok;
}

void wipe(std::string &secret)
{
    volatile char *bytes = &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}
