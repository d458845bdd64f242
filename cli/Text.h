#pragma once

#include <string>

#include "DisplayText.h"

namespace vantrel::cli {

// The view's wide texts, as UTF-8 for the terminal.
using vantrel::ToUtf8;

}  // namespace vantrel::cli
