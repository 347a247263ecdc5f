#pragma once

namespace orvane
{
// What the editor's matrix page shows, kept by the processor so that it
// survives the editor and travels with the plug-in state.
struct MatrixViewState
{
    int page = 0;         // 0 to 3
    bool editB = false;   // the pin set being edited is B
};
}
