// SPDX-License-Identifier: MIT
// A frontend watches a machine's refreshes and feeds it input; it never drives time.
#pragma once

#include "platform/machine.h"

namespace frontend {

class Frontend {
  public:
    virtual ~Frontend() = default;
    // Once before the run; typically installs the machine's refresh listener.
    virtual void attach(platform::Machine& machine) = 0;
    // Once after the run, with the program's exit code.
    virtual void detach(platform::Machine& machine, int exitCode) = 0;
};

}  // namespace frontend
