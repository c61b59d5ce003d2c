#include "app/window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

#include "app/app.h"
#include "scenes/cut_strip.h"
#include "scenes/cut_strip_accessible.h"

namespace {

// Qt asks with the name of each class in the widget's ancestry, most derived first.
QAccessibleInterface* interface_for(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(App::staticMetaObject.className())) {
        // A plain top-level widget would be a "filler"; a main window is a frame.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    if (class_name == QLatin1String(CutStrip::staticMetaObject.className())) {
        return new CutStripAccessible(static_cast<CutStrip*>(object));
    }
    return nullptr;
}

}  // namespace

void install_window_accessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(interface_for); });
}
