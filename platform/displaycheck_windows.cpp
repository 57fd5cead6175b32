#include "displaycheck.h"

// A Windows session always has its desktop and clipboard.
std::string displayProblem()
{
    return std::string();
}
