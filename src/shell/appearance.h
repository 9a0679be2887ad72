#pragma once

class Form1;
class QWidget;

// Applies the skin file "x/o.cjs" beside the program, when there is one, to the main window.
// The skin is a Qt style sheet.
void ApplySkin(Form1& form);

// Gives the window, and its option buttons, check boxes, frames and labels, the system's
// button-face colour.
void SetFaceColors(QWidget* window);
