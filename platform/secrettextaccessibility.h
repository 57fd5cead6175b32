#ifndef VELTRIN_SECRETTEXTACCESSIBILITY_H
#define VELTRIN_SECRETTEXTACCESSIBILITY_H

// The toolkit tells assistive technology (screen readers, and any other
// client of the accessibility bus) every character inserted into or removed
// from an entry, hidden ones included. Once installed, text changes of an
// entry that hides its echo go out with each character replaced by a mask
// character: a screen reader still learns where, and how much, was typed or
// deleted, never what. Every other event goes out unchanged. Called once,
// right after the application object is created.
void installSecretTextMasking();

#endif
