#include "shell/form1.h"

namespace Main {
void RecordSampleFiles() {}
}  // namespace Main

void Form1::PushButton9_Click() {}
