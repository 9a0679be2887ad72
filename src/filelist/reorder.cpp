#include "shell/form1.h"

void Form1::ListView1_MouseDown() {}
void Form1::ListView1_ItemClick() {}
void Form1::ListView1_MouseMove(Qt::MouseButtons, QPoint) {}
void Form1::ListView1_MouseUp() {}
