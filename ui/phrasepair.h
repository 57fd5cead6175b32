#ifndef VELTRIN_PHRASEPAIR_H
#define VELTRIN_PHRASEPAIR_H

class PasswordWidget;

// The master phrase and its confirmation as every window takes them: hidden
// fields that empty themselves five minutes after their last change and warn
// of Caps Lock, the first with its hint. Made in that order, parentless.
struct PhrasePair
{
    PasswordWidget *masterField;
    PasswordWidget *confirmField;
};

PhrasePair makePhrasePair();

#endif
