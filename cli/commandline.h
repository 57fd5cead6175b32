#ifndef VELTRIN_COMMANDLINE_H
#define VELTRIN_COMMANDLINE_H

#include "version.h"

#include <QString>
#include <QStringList>

#include <string>

const char programName[] = "veltrin-cli";
const char programVersion[] = VELTRIN_VERSION;

// How long --copy keeps the password on the clipboard, in seconds.
const int defaultCopySeconds = 45;
const int maximumCopySeconds = 3600;

// What the user asked for on the command line.
struct CliRequest
{
    enum class Action { Derive, ShowHelp, ShowVersion };

    Action action = Action::Derive;
    QString helpText;           // for ShowHelp
    QString site;
    bool fromStandardInput = false;  // --stdin
    bool copy = false;
    int copySeconds = defaultCopySeconds;
};

// Reads the request from the arguments, the first of which is the program's
// path. False, with error saying what was wrong, when they make no request.
// Needs the application object, which the help text is taken from.
bool parseCommandLine(QStringList arguments, CliRequest &request, std::string &error);

#endif
