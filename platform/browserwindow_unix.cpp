#include "browserwindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// This process's parent, its parent, and so on: the browser that started
// the host is among them (directly or through a helper of its own).
QSet<quint32> ancestors()
{
    QSet<quint32> found;
    for (pid_t pid = getppid(); pid > 1 && found.size() < 16; ) {
        found.insert(quint32(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            break;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        pid = fields.size() > 1 ? pid_t(fields.at(1).toInt()) : 0;
    }
    return found;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

class XConnection
{
public:
    XConnection() : connection(xcb_connect(nullptr, &screenNumber)) {}
    ~XConnection() { xcb_disconnect(connection); }

    bool usable() const { return !xcb_connection_has_error(connection); }

    xcb_window_t root() const
    {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
    }

    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The 32-bit values of a window's property.
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr),
            &std::free);
        if (!reply || reply->format != 32)
            return {};
        const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
        return std::vector<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }

    // Where the window is on the screen, its frame left out.
    QRect geometry(xcb_window_t window, xcb_window_t root) const
    {
        Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
                                             &std::free);
        Reply<xcb_translate_coordinates_reply_t> place(
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
            &std::free);
        if (!size || !place)
            return QRect();
        return QRect(place->dst_x, place->dst_y, size->width, size->height);
    }

    bool viewable(xcb_window_t window) const
    {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

private:
    int screenNumber = 0;
    xcb_connection_t *connection;
};

// The browser window that asked, in X pixels: the active window if the
// browser that started this process owns it, or else the topmost of that
// browser's windows, as the window manager lists them. frame is the window
// manager's frame around it (left, top, right, bottom), as it will be around
// the fill window, which it has not framed yet.
QRect browserWindowGeometry(QMargins &frame)
{
    XConnection x;
    if (!x.usable())
        return QRect();
    const xcb_window_t root = x.root();
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    std::vector<quint32> candidates = x.cardinals(root, x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    const std::vector<quint32> stacking = x.cardinals(root, x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    candidates.insert(candidates.end(), stacking.rbegin(), stacking.rend());
    const QSet<quint32> browser = ancestors();
    for (quint32 window : candidates) {
        const std::vector<quint32> pid = x.cardinals(window, pidAtom, XCB_ATOM_CARDINAL);
        if (window == XCB_WINDOW_NONE || pid.size() != 1 || !browser.contains(pid.front()) || !x.viewable(window))
            continue;
        const std::vector<quint32> extents = x.cardinals(window, x.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        if (extents.size() == 4)
            frame = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
        return x.geometry(window, root);
    }
    return QRect();
}

} // namespace

void keepOverBrowserWindow(QWidget *window, const QStringList &)
{
    // Wayland lets no client place its windows.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QMargins framePixels;
    const QRect browserPixels = browserWindowGeometry(framePixels);
    if (browserPixels.isEmpty())
        return;
    // The toolkit's coordinates are the X server's pixels over its scale.
    const qreal scale = window->devicePixelRatioF();
    const QRect browser(QPoint(qRound(browserPixels.x() / scale), qRound(browserPixels.y() / scale)),
                        QSize(qRound(browserPixels.width() / scale), qRound(browserPixels.height() / scale)));
    const QMargins frame(qRound(framePixels.left() / scale), qRound(framePixels.top() / scale),
                         qRound(framePixels.right() / scale), qRound(framePixels.bottom() / scale));
    QScreen *screen = QGuiApplication::screenAt(browser.center());
    const QRect available = (screen ? screen : window->screen())->availableGeometry();
    // Framed as the browser is, unless the frame is known already.
    const QSize size = window->frameGeometry().size() == window->size()
                           ? window->size().grownBy(frame)
                           : window->frameGeometry().size();
    const int x = qBound(available.left(), browser.center().x() - size.width() / 2,
                         qMax(available.left(), available.right() + 1 - size.width()));
    const int y = qBound(available.top(), browser.center().y() - size.height() / 2,
                         qMax(available.top(), available.bottom() + 1 - size.height()));
    window->move(x, y);
}
