// SPDX-License-Identifier: MIT
// The stage chain shared by the three effect windows: each window holds a reference to its
// current stage, and a step runs that stage exactly once.
#pragma once

namespace windows {

using StageProc = void (*)();

}  // namespace windows
