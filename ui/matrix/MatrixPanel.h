#pragma once

namespace ui
{
// The matrix page of the editor.
class MatrixPanel
{
public:
    // What the page shows, kept by the processor so that it survives the
    // editor and travels with the plug-in state.
    struct ViewState
    {
        int page = 0;         // 0 to 3
        bool editB = false;   // the pin set being edited is B
    };
};
}
