#pragma once
// A Shrink (ZIP method 1) encoder for the tests, keeping its dictionary as
// PKZIP 1.x does: a partial clear when the dictionary is full, between a
// code and the entry it makes, so entries with a freed prefix happen as
// they do in PKZIP's own files.

#include <string>

namespace decoder_testing {

// `clear_every`: also clear after every so many codes, dictionary full or not.
std::string Shrink(const std::string& data, unsigned clear_every = 0);

}  // namespace decoder_testing
