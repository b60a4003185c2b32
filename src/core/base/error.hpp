#pragma once

#include <stdexcept>
#include <string>

namespace corvale {

// Base of every error the core raises. what() is a complete sentence a user can act on;
// the front ends show it as it stands.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An image could not be read, decoded, encoded or written. The message names the file
// (when there is one) and the reason.
class ImageError : public Error {
 public:
  using Error::Error;
};

// A text is not an integer (StrToInt): "'abc' is not a valid integer value".
class ConvertError : public Error {
 public:
  using Error::Error;
};

// The user cancelled long work (decoding or encoding a file). A command that ends this way
// changes nothing and shows no error.
class Cancelled : public Error {
 public:
  Cancelled() : Error("the work was cancelled") {}
};

}  // namespace corvale
