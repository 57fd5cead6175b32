#ifndef VELTRIN_KNOWNPASSWORDS_H
#define VELTRIN_KNOWNPASSWORDS_H

// Passwords the tests expect, each computed once, independently of this code,
// with a Python model: hashlib.md5 and a hand-written walk over the published
// table. Never taken from the code under test.

// "correct horse" for example.com.
inline constexpr char correctHorsePassword[] = "whyrulley-fai-96";
// "correct horse" for example.co.uk.
inline constexpr char exampleCoUkPassword[] = "lountrylapu-84";
// "caf\u00e9" for example.com.
inline constexpr char cafePassword[] = "jaws-joy-bl-685";

#endif
