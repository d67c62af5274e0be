"""The accessibility tree of a running program, read and operated through AT-SPI on D-Bus, the
way a screen reader or a switch-access tool does it: find a button by its name and press it,
read the texts of the labels."""

import time

import dbus

ATSPI_ACCESSIBLE = "org.a11y.atspi.Accessible"
ATSPI_ACTION = "org.a11y.atspi.Action"
ATSPI_COMPONENT = "org.a11y.atspi.Component"
ATSPI_TEXT = "org.a11y.atspi.Text"
COORDS_SCREEN = 0  # AtspiCoordType: ATSPI_COORD_TYPE_SCREEN
ROOT_PATH = "/org/a11y/atspi/accessible/root"
REGISTRY = "org.a11y.atspi.Registry"
STATE_ACTIVE = 1  # AtspiStateType: ATSPI_STATE_ACTIVE


class Accessibility:
    def __init__(self, session_bus_address):
        session = dbus.bus.BusConnection(session_bus_address)
        bus_object = session.get_object("org.a11y.Bus", "/org/a11y/bus")
        address = dbus.Interface(bus_object, "org.a11y.Bus").GetAddress()
        self.bus = dbus.bus.BusConnection(str(address))

    def _children(self, name, path):
        accessible = dbus.Interface(self.bus.get_object(name, path), ATSPI_ACCESSIBLE)
        return [(str(n), str(p)) for n, p in accessible.GetChildren()]

    def _name(self, name, path):
        props = dbus.Interface(self.bus.get_object(name, path), dbus.PROPERTIES_IFACE)
        return str(props.Get(ATSPI_ACCESSIBLE, "Name"))

    def _walk(self, name, path, depth=0):
        yield name, path
        if depth > 12:
            return
        for child in self._children(name, path):
            yield from self._walk(child[0], child[1], depth + 1)

    def application(self, app_name):
        """The (bus name, path) of the application registered as `app_name`, or None."""
        try:
            for name, path in self._children(REGISTRY, ROOT_PATH):
                if self._name(name, path) == app_name:
                    return name, path
        except dbus.exceptions.DBusException:
            pass
        return None

    def names(self, app):
        """The accessible names of every object of the application."""
        result = []
        try:
            for name, path in self._walk(*app):
                result.append(self._name(name, path))
        except dbus.exceptions.DBusException:
            pass
        return result

    def is_active(self, app, window_name):
        """Whether the window named `window_name` is the active one (has the keyboard)."""
        try:
            for name, path in self._walk(*app):
                if self._name(name, path) == window_name:
                    accessible = dbus.Interface(self.bus.get_object(name, path), ATSPI_ACCESSIBLE)
                    return bool(accessible.GetState()[0] & (1 << STATE_ACTIVE))
        except dbus.exceptions.DBusException:
            pass
        return False

    def find_role(self, app, role_name):
        """The first object of the application whose role is `role_name` ("text" for a
        single-line edit field), or None."""
        try:
            for name, path in self._walk(*app):
                accessible = dbus.Interface(self.bus.get_object(name, path), ATSPI_ACCESSIBLE)
                if str(accessible.GetRoleName()) == role_name:
                    return name, path
        except dbus.exceptions.DBusException:
            pass
        return None

    def centre(self, obj):
        """The centre of the object on the screen, as (x, y)."""
        component = dbus.Interface(self.bus.get_object(*obj), ATSPI_COMPONENT)
        x, y, width, height = component.GetExtents(COORDS_SCREEN)
        return int(x + width // 2), int(y + height // 2)

    def text(self, obj):
        """The whole text the object holds (an edit field's contents)."""
        text = dbus.Interface(self.bus.get_object(*obj), ATSPI_TEXT)
        return str(text.GetText(0, -1))

    def press(self, app, button_name):
        """Runs the first action (press) of the object named `button_name`; True when found."""
        for name, path in self._walk(*app):
            if self._name(name, path) == button_name:
                action = dbus.Interface(self.bus.get_object(name, path), ATSPI_ACTION)
                return bool(action.DoAction(0))
        return False


def wait_for(predicate, seconds, step=0.1):
    until = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= until:
            return value
        time.sleep(step)
