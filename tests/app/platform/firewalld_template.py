'''firewalld for tests, as python-dbusmock template

The methods the application calls, under the names, interfaces and
signatures of firewalld's D-Bus API (firewalld.dbus(5)): the runtime zone
methods on /org/fedoraproject/FirewallD1, the permanent configuration of each
zone on /org/fedoraproject/FirewallD1/config/zone/<n>. Each zone keeps its
runtime and its permanent ports apart.

Every call asks polkit first, as firewalld does, about the action the
installed firewalld's own code names for that method (read from its Python
sources), with user interaction allowed (firewalld always allows it), and
is refused with firewalld's own NotAuthorizedException. Without polkit on
the bus firewalld answers root only; the caller here stands for a user who
is not root.

Parameters (JSON): "zones" (names, in order), "default" (the default zone),
"interfaces" (interface -> zone), "open" (zone -> [[port, protocol], ...],
open at runtime), "targets" (zone -> target; "trusted" accepts everything,
as firewalld ships it, the others are "default").
'''

import dbus
import dbus.service

from dbusmock import MOCK_IFACE
from firewall import errors
from firewall.errors import FirewallError
from firewall.server.config import FirewallDConfig
from firewall.server.config_zone import FirewallDConfigZone
from firewall.server.dbus import FirewallDBusException, NotAuthorizedException
from firewall.server.firewalld import FirewallD

BUS_NAME = 'org.fedoraproject.FirewallD1'
MAIN_OBJ = '/org/fedoraproject/FirewallD1'
MAIN_IFACE = 'org.fedoraproject.FirewallD1'
SYSTEM_BUS = True

ZONE_IFACE = 'org.fedoraproject.FirewallD1.zone'
CONFIG_OBJ = '/org/fedoraproject/FirewallD1/config'
CONFIG_IFACE = 'org.fedoraproject.FirewallD1.config'
CONFIG_ZONE_IFACE = 'org.fedoraproject.FirewallD1.config.zone'

# Shared by every object: the state lives on the main object.
MAIN = "objects['/org/fedoraproject/FirewallD1']"


def action_of(cls, method):
    '''The polkit action firewalld checks for a method of one of its objects.'''
    return getattr(getattr(cls, method), '_polkit_auth_required', cls.default_polkit_auth_required)


def check_authorized(action):
    '''Raises firewalld's refusal unless polkit allows the action.'''
    bus = dbus.SystemBus()
    try:
        authority = bus.get_object('org.freedesktop.PolicyKit1', '/org/freedesktop/PolicyKit1/Authority',
                                   introspect=False)
        answer = authority.CheckAuthorization(
            ('system-bus-name', {'name': dbus.String(':1.0', variant_level=1)}), action,
            dbus.Dictionary({}, signature='ss'), dbus.UInt32(1), '',
            dbus_interface='org.freedesktop.PolicyKit1.Authority', signature='(sa{sv})sa{ss}us')
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() not in ('org.freedesktop.DBus.Error.ServiceUnknown',
                                         'org.freedesktop.DBus.Error.NameHasNoOwner'):
            raise
        raise NotAuthorizedException(action, 'uid') from None
    if not answer[0]:
        raise NotAuthorizedException(action, 'polkit')


def add_port(ports, zone, port, protocol):
    if (port, protocol) in ports[zone]:
        raise FirewallDBusException(str(FirewallError(errors.ALREADY_ENABLED, f'{port}:{protocol}')))
    ports[zone].add((port, protocol))


def valid_zone(mock, zone):
    if zone not in mock.zone_names:
        raise FirewallDBusException(str(FirewallError(errors.INVALID_ZONE, zone)))
    return zone


def guarded(cls, method, code):
    '''The method's code behind firewalld's polkit check.'''
    return f'{MAIN}.check_authorized("{action_of(cls, method)}")\n' + code


def load(mock, parameters):
    mock.zone_names = list(parameters.get('zones', ['public', 'home', 'trusted']))
    mock.default_zone = parameters.get('default', 'public')
    mock.bindings = dict(parameters.get('interfaces', {}))
    mock.runtime = {zone: set() for zone in mock.zone_names}
    mock.permanent = {zone: set() for zone in mock.zone_names}
    for zone, ports in parameters.get('open', {}).items():
        mock.runtime[zone] = {tuple(port) for port in ports}
    mock.targets = dict(parameters.get('targets', {'trusted': 'ACCEPT'}))
    mock.check_authorized = check_authorized
    mock.add_port = add_port
    mock.valid_zone = valid_zone

    mock.AddMethods(MAIN_IFACE, [
        ('getDefaultZone', '', 's', guarded(FirewallD, 'getDefaultZone', 'ret = self.default_zone')),
    ])
    mock.AddMethods(ZONE_IFACE, [
        ('getZoneOfInterface', 's', 's',
         guarded(FirewallD, 'getZoneOfInterface', 'ret = self.bindings.get(args[0], "")')),
        ('getZoneSettings2', 's', 'a{sv}', guarded(
            FirewallD, 'getZoneSettings2',
            'zone = self.valid_zone(self, args[0] or self.default_zone)\n'
            'ret = dbus.Dictionary({"target": self.targets.get(zone, "default"), "ports": dbus.Array('
            '[dbus.Struct(p, signature="ss") for p in sorted(self.runtime[zone])], signature="(ss)")},'
            ' signature="sv")')),
        ('queryPort', 'sss', 'b', guarded(
            FirewallD, 'queryPort',
            'zone = self.valid_zone(self, args[0] or self.default_zone)\n'
            'ret = (args[1], args[2]) in self.runtime[zone]')),
        ('addPort', 'sssi', 's', guarded(
            FirewallD, 'addPort',
            'zone = self.valid_zone(self, args[0] or self.default_zone)\n'
            'self.add_port(self.runtime, zone, args[1], args[2])\n'
            'ret = zone')),
    ])
    mock.AddObject(CONFIG_OBJ, CONFIG_IFACE, {}, [
        ('getZoneByName', 's', 'o', guarded(
            FirewallDConfig, 'getZoneByName',
            f'ret = dbus.ObjectPath("{CONFIG_OBJ}/zone/%d" % {MAIN}.zone_names.index('
            f'{MAIN}.valid_zone({MAIN}, args[0])))')),
    ])
    for index, zone in enumerate(mock.zone_names):
        mock.AddObject(f'{CONFIG_OBJ}/zone/{index}', CONFIG_ZONE_IFACE, {}, [
            ('queryPort', 'ss', 'b', guarded(FirewallDConfigZone, 'queryPort',
                                             f'ret = (args[0], args[1]) in {MAIN}.permanent["{zone}"]')),
            ('addPort', 'ss', '', guarded(FirewallDConfigZone, 'addPort',
                                          f'{MAIN}.add_port({MAIN}.permanent, "{zone}", args[0], args[1])')),
        ])


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='as')
def OpenPorts(self, zone, permanent):
    '''The ports open in a zone ("2121/tcp"), for the test's own checks.'''
    ports = (self.permanent if permanent else self.runtime)[zone]
    return dbus.Array(sorted(f'{port}/{protocol}' for port, protocol in ports), signature='s')
