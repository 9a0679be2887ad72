#pragma once

class QWidget;
namespace platform {
class ErrorTrap;
class Window;
}  // namespace platform

// Applies the skin file "x/o.cjs" beside the program, when there is one, to the window.
// The skin is a Qt style sheet.
void ApplySkin(QWidget& window);

// Makes "HAND-M.CUR" beside the program, when it exists, the window's custom pointer image:
// the test and the load run as steps of the window's load with their own labels.
void LoadHandPointer(platform::Window& window, const platform::ErrorTrap& trap, int testLabel,
                     int loadLabel);

// Gives the window, and its option buttons, check boxes, frames and labels, the system's
// button-face colour.
void SetFaceColors(QWidget* window);
