#pragma once

#include <QStringList>

#include "filelist/file_list.h"
#include "properties/form2.h"
#include "shell/form1.h"

// Lists the files and presses "Next >"; the properties window it shows.
inline Form2& ShowPropertiesWindow(Form1& form, const QStringList& paths) {
    for (const QString& path : paths)
        AddFileToList(*form.ListView1, path);
    form.PushButton2_Click();
    return *form.PropertiesWindow;
}
