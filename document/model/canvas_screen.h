// What the document needs of the window that shows its canvas: the composed
// pixels shown, and where the pointer is in the canvas's pixels. The canvas
// widget of the program implements it; a document without a window (tests,
// benchmarks, a document being read) has none and shows nothing.
//
// Threads: the user-interface thread, like the document's drawing.
#pragma once

class CPaintNormal;

class CCanvasScreen {
public:
    // Shows the canvas's pixels (the status corner may be stamped into them).
    virtual void PresentCanvas(CPaintNormal& canvas) = 0;
    // The pointer's position in the canvas's pixels.
    virtual void GetCanvasCursorPosition(int& x, int& y) = 0;

protected:
    ~CCanvasScreen() = default;
};
