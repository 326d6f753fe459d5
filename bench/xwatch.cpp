// Notes when top-level windows appear on the X display named by DISPLAY, for the time-to-window
// figures. Prints "watching" once it listens, then one line per event, at once:
//
//   mapped <CLOCK_MONOTONIC ns> <window> <pid>    the window was mapped (MapNotify on the root,
//                                                 timed when it arrives here)
//   painted <CLOCK_MONOTONIC ns> <window> <pid>   the first drawing into it after the map that
//                                                 the server reports (DAMAGE), at the server's
//                                                 time, in whole milliseconds
//
// <pid> is the window's _NET_WM_PID, 0 when it has none. Runs until it is ended.
//
// Usage: bench-xwatch

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

namespace
{

long long now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

unsigned windowPid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    unsigned pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const unsigned *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

} // namespace

int main()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "bench-xwatch: cannot connect to the X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "bench-xwatch: the X server has no DAMAGE extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                             nullptr));
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    std::printf("watching\n");
    std::fflush(stdout);

    // Top-level windows not yet drawn into since their map, by their DAMAGE object; created
    // with the window, so no drawing is missed however late this program runs. Every drawing
    // is reported, also the ones before the map, which do not count.
    struct Watched {
        xcb_window_t window;
        bool mapped;
    };
    std::map<xcb_damage_damage_t, Watched> watched;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const long long arrival = now();
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (create->parent == root && !create->override_redirect) {
                const xcb_damage_damage_t object = xcb_generate_id(connection);
                xcb_damage_create(connection, object, create->window,
                                  XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                watched[object] = {create->window, false};
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (map->event == root && !map->override_redirect) {
                std::printf("mapped %lld %u %u\n", arrival, map->window,
                            windowPid(connection, map->window, pidAtom));
                for (auto &[object, each] : watched)
                    each.mapped = each.mapped || each.window == map->window;
            }
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            const auto found = watched.find(notify->damage);
            if (found != watched.end() && found->second.mapped) {
                // Timed by the server's clock, CLOCK_MONOTONIC in milliseconds on Linux, so a
                // late reading here does not count; 32 bits of it, taken back from now.
                const long long milliseconds = arrival / 1000000;
                const long long drawn =
                    milliseconds - ((milliseconds - notify->timestamp) & 0xffffffffLL);
                std::printf("painted %lld %u %u\n", drawn * 1000000, found->second.window,
                            windowPid(connection, found->second.window, pidAtom));
                xcb_damage_destroy(connection, found->first);
                watched.erase(found);
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto *destroy = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            for (auto each = watched.begin(); each != watched.end();)
                each = each->second.window == destroy->window ? watched.erase(each) : ++each;
        }
        std::fflush(stdout);
        xcb_flush(connection);
        std::free(event);
    }
    return 0;
}
