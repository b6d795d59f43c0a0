'''firewalld for tests, as python-dbusmock template

The methods the application calls, under the names, interfaces and
signatures of firewalld's D-Bus API (firewalld.dbus(5)): the runtime zone
methods on /org/fedoraproject/FirewallD1, the permanent configuration of each
zone on /org/fedoraproject/FirewallD1/config/zone/<n>. Each zone keeps its
runtime and its permanent ports apart. Changes ask polkit first, as firewalld
does: "org.fedoraproject.FirewallD1.all" for the runtime and
"org.fedoraproject.FirewallD1.config" for the permanent configuration.

Parameters (JSON): "zones" (names, in order), "default" (the default zone),
"interfaces" (interface -> zone), "open" (zone -> [[port, protocol], ...],
open at runtime), "targets" (zone -> target; "trusted" accepts everything,
as firewalld ships it, the others are "default").
'''

import dbus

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


def check_authorized(action):
    '''Raises firewalld's refusal unless polkit allows the action.'''
    authority = dbus.SystemBus().get_object('org.freedesktop.PolicyKit1', '/org/freedesktop/PolicyKit1/Authority')
    answer = authority.CheckAuthorization(('system-bus-name', {'name': dbus.String(':1.0', variant_level=1)}),
                                          action, dbus.Dictionary({}, signature='ss'), dbus.UInt32(1), '',
                                          dbus_interface='org.freedesktop.PolicyKit1.Authority',
                                          signature='(sa{sv})sa{ss}us')
    if not answer[0]:
        raise dbus.exceptions.DBusException('Not Authorized: ' + action,
                                            name='org.freedesktop.PolicyKit.Error.NotAuthorized')


def add_port(ports, zone, port, protocol):
    if (port, protocol) in ports[zone]:
        raise dbus.exceptions.DBusException(f'ALREADY_ENABLED: {port}:{protocol}',
                                            name='org.fedoraproject.FirewallD1.Exception')
    ports[zone].add((port, protocol))


def valid_zone(mock, zone):
    if zone not in mock.zone_names:
        raise dbus.exceptions.DBusException(f'INVALID_ZONE: {zone}', name='org.fedoraproject.FirewallD1.Exception')
    return zone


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
        ('getDefaultZone', '', 's', 'ret = self.default_zone'),
    ])
    mock.AddMethods(ZONE_IFACE, [
        ('getZoneOfInterface', 's', 's', 'ret = self.bindings.get(args[0], "")'),
        ('getZoneSettings2', 's', 'a{sv}',
         'zone = self.valid_zone(self, args[0] or self.default_zone)\n'
         'ret = dbus.Dictionary({"target": self.targets.get(zone, "default"), "ports": dbus.Array('
         '[dbus.Struct(p, signature="ss") for p in sorted(self.runtime[zone])], signature="(ss)")},'
         ' signature="sv")'),
        ('queryPort', 'sss', 'b',
         'zone = self.valid_zone(self, args[0] or self.default_zone)\n'
         'ret = (args[1], args[2]) in self.runtime[zone]'),
        ('addPort', 'sssi', 's',
         'self.check_authorized("org.fedoraproject.FirewallD1.all")\n'
         'zone = self.valid_zone(self, args[0] or self.default_zone)\n'
         'self.add_port(self.runtime, zone, args[1], args[2])\n'
         'ret = zone'),
    ])
    mock.AddObject(CONFIG_OBJ, CONFIG_IFACE, {}, [
        ('getZoneByName', 's', 'o',
         f'ret = dbus.ObjectPath("{CONFIG_OBJ}/zone/%d" % {MAIN}.zone_names.index('
         f'{MAIN}.valid_zone({MAIN}, args[0])))'),
    ])
    for index, zone in enumerate(mock.zone_names):
        mock.AddObject(f'{CONFIG_OBJ}/zone/{index}', CONFIG_ZONE_IFACE, {}, [
            ('queryPort', 'ss', 'b', f'ret = (args[0], args[1]) in {MAIN}.permanent["{zone}"]'),
            ('addPort', 'ss', '',
             f'{MAIN}.check_authorized("org.fedoraproject.FirewallD1.config")\n'
             f'{MAIN}.add_port({MAIN}.permanent, "{zone}", args[0], args[1])'),
        ])
