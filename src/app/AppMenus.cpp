#include "app/AppMenus.h"

#include "theme/Credit.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace zelvo {

namespace AppMenus {

namespace {

// A menu item that runs a closure; the key, when given, goes with Control.
QAction* addItem(QMenu* menu, const QString& title, const std::function<void()>& action,
                 const QKeySequence& key = QKeySequence()) {
    QString plain = title;
    QAction* item = menu->addAction(plain.replace(QLatin1Char('&'), QStringLiteral("&&")));
    item->setShortcut(key);
    if (action) {
        QObject::connect(item, &QAction::triggered, item, [action] { action(); });
    }
    return item;
}

QKeySequence control(Qt::Key key, Qt::KeyboardModifiers extra = {}) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, key));
}

void fillWindowList(QMenu* menu, QAction* separator) {
    const auto actions = menu->actions();
    bool after = false;
    for (QAction* action : actions) {
        if (after) {
            menu->removeAction(action);
            action->deleteLater();
        }
        after = after || action == separator;
    }
    const auto windows = ordinaryWindows();
    separator->setVisible(!windows.isEmpty());
    for (QWidget* window : windows) {
        QString title = window->windowTitle();
        QAction* item = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setCheckable(true);
        item->setChecked(window == QApplication::activeWindow());
        QObject::connect(item, &QAction::triggered, window, [window] {
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
}

} // namespace

bool isActive(RecorderController::State state) {
    return state == RecorderController::State::recording || state == RecorderController::State::paused;
}

void editFocused(const char* command) {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QTextEdit*>(focus) != nullptr ||
        qobject_cast<QPlainTextEdit*>(focus) != nullptr) {
        QMetaObject::invokeMethod(focus, command);
    }
}

QList<QWidget*> ordinaryWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog)) {
            windows.append(widget);
        }
    }
    return windows;
}

std::unique_ptr<QMenuBar> makeMenuBar(const MenuCommands& c) {
    auto bar = std::make_unique<QMenuBar>();
    bar->setNativeMenuBar(false);

    QMenu* app = bar->addMenu(QStringLiteral("Zelvo Studio"));
    app->setObjectName(QStringLiteral("menuAplicacion"));
    addItem(app, QStringLiteral("Acerca de Zelvo Studio"), c.about);
    app->addSeparator();
    addItem(app, QStringLiteral("Ocultar Zelvo Studio"), c.hideApp, control(Qt::Key_H));
    app->addSeparator();
    addItem(app, QStringLiteral("Salir de Zelvo Studio"), c.quit, control(Qt::Key_Q));

    QMenu* file = bar->addMenu(QStringLiteral("Archivo"));
    addItem(file, QStringLiteral("Nueva grabación…"), c.openSetup, control(Qt::Key_N));
    addItem(file, QStringLiteral("Biblioteca"), c.showLibrary, control(Qt::Key_L));
    addItem(file, QStringLiteral("Abrir carpeta de videos"), c.openFolder);
    file->addSeparator();
    addItem(file, QStringLiteral("Zelvo Doduzez"), c.openDoduzez, control(Qt::Key_P, Qt::ShiftModifier));
    addItem(file, QStringLiteral("Nueva clave de Zelvo Doduzez…"), c.renewDoduzezKey);

    QMenu* edit = bar->addMenu(QStringLiteral("Edición"));
    addItem(edit, QStringLiteral("Deshacer"), [] { editFocused("undo"); }, control(Qt::Key_Z));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cortar"), [] { editFocused("cut"); }, control(Qt::Key_X));
    addItem(edit, QStringLiteral("Copiar"), [] { editFocused("copy"); }, control(Qt::Key_C));
    addItem(edit, QStringLiteral("Pegar"), [] { editFocused("paste"); }, control(Qt::Key_V));
    addItem(edit, QStringLiteral("Seleccionar todo"), [] { editFocused("selectAll"); }, control(Qt::Key_A));

    QMenu* window = bar->addMenu(QStringLiteral("Ventana"));
    addItem(window, QStringLiteral("Minimizar"),
            [] {
                if (QWidget* active = QApplication::activeWindow()) {
                    active->showMinimized();
                }
            },
            control(Qt::Key_M));
    addItem(window, QStringLiteral("Cerrar"),
            [] {
                if (QWidget* active = QApplication::activeWindow()) {
                    active->close();
                }
            },
            control(Qt::Key_W));
    QAction* listStart = window->addSeparator();
    listStart->setVisible(false);
    QObject::connect(window, &QMenu::aboutToShow, window, [window, listStart] { fillWindowList(window, listStart); });

    QMenu* help = bar->addMenu(QStringLiteral("Ayuda"));
    addItem(help, QStringLiteral("Revisar permisos…"), c.reviewPermissions);
    addItem(help, QStringLiteral("Atajos de teclado"), c.shortcuts);
    help->addSeparator();
    addItem(help, QStringLiteral("Licencias de terceros"), c.licenses);
    addItem(help, Credit::site(), c.openCreditSite);

    return bar;
}

std::unique_ptr<QMenu> makeStatusMenu(RecorderController::State state, const MenuCommands& c) {
    auto menu = std::make_unique<QMenu>();
    if (isActive(state)) {
        addItem(menu.get(), QStringLiteral("Terminar y guardar"), c.stop);
        addItem(menu.get(),
                state == RecorderController::State::paused ? QStringLiteral("Reanudar") : QStringLiteral("Pausar"),
                c.togglePause);
        addItem(menu.get(), QStringLiteral("Agregar marcador"), c.addMarker);
        menu->addSeparator();
        addItem(menu.get(), QStringLiteral("Empezar de nuevo"), c.restart);
        addItem(menu.get(), QStringLiteral("Descartar"), c.cancel);
        return menu;
    }
    addItem(menu.get(), QStringLiteral("Nueva grabación…"), c.openSetup);
    addItem(menu.get(), QStringLiteral("Grabar ahora  Ctrl+G"), c.startNow);
    menu->addSeparator();
    addItem(menu.get(), QStringLiteral("Abrir biblioteca"), c.showLibrary);
    if (c.doduzezAvailable && c.doduzezAvailable()) {
        addItem(menu.get(), QStringLiteral("Abrir Zelvo Doduzez"), c.openDoduzez);
    }
    addItem(menu.get(), QStringLiteral("Abrir carpeta de videos"), c.openFolder);
    menu->addSeparator();
    addItem(menu.get(), Credit::text(), {})->setEnabled(false);
    addItem(menu.get(), Credit::site(), c.openCreditSite);
    menu->addSeparator();
    addItem(menu.get(), QStringLiteral("Salir de Zelvo Studio"), c.quit);
    return menu;
}

} // namespace AppMenus

} // namespace zelvo
