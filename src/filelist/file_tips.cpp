/*
 * Reads a file's current properties through the shared reader as a background task; the function
 * that task returns then shows the text as that item's tip.
 */
#include "filelist/file_tips.h"

#include <QPointer>

#include "filelist/current_properties.h"
#include "platform/controls.h"
#include "platform/platform.h"

void ShowCurrentProperties(platform::ListView& list,
                           const std::shared_ptr<CurrentProperties>& reader, const QString& path) {
    // Becomes null if the list is destroyed before the read ends, so the tip is then skipped.
    const QPointer<platform::ListView> shownIn(&list);
    platform::current().background->run([shownIn, reader, path]() -> std::function<void()> {
        const QString text = reader->describe(path);
        return [shownIn, path, text] {
            if (shownIn)
                shownIn->showItemTip(path, text);
        };
    });
}
