/*
 * Builds both phrase fields without a parent: until the caller places them in a window, deleting
 * them is the caller's job.
 */
#include "phrasepair.h"

#include "passwordwidget.h"

namespace {

// In milliseconds, as PasswordWidget's timeout takes it: 300000 ms is 300 s.
const int phraseClearTimeout = 300000;  // five minutes

} // namespace

PhrasePair makePhrasePair()
{
    PhrasePair pair;
    pair.masterField = new PasswordWidget(QStringLiteral("Master phrase"), true, phraseClearTimeout);
    pair.masterField->setPlaceholderText(QStringLiteral("11 symbols or more"));
    pair.masterField->warnOfCapsLock();
    pair.confirmField = new PasswordWidget(QStringLiteral("Confirm phrase"), true, phraseClearTimeout);
    pair.confirmField->warnOfCapsLock();
    return pair;
}
