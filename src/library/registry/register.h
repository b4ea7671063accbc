#pragma once
// Everything the library offers, registered in one session: the framework's classes and global
// objects and every subsystem's routines, so that layouts, hooks, DO, EXECUTACOMANDO and the
// command line reach the same code by name.
#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library {

// Registers every subsystem's routines and classes and loads the library's modules.
void register_library(platform::Session& session);

// The session values of the host program from the settings' [sessao] section, as public
// variables. Each key is the variable's name; its kind follows the suite's naming (a type letter
// after the scope letter p: ps text, pb logical, pn/pi number, pd date), a few known names that
// break the rule have their kind listed, and every other value is a text. A value that does not
// read as its kind is an error naming the key.
platform::Result<void> apply_session_values(platform::Session& session);

}  // namespace keldora::library
