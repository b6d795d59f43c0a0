'''polkit for tests, as python-dbusmock template, deciding as polkitd does

The actions and their defaults are read from the policy files installed on
this computer (/usr/share/polkit-1/actions/*.policy), so a service double
that asks about an action gets the answer the real polkitd would give to an
ordinary user in an active desktop session (allow_active), or in no session
at all (allow_any) with the parameter "session": "none". Whoever asks, the
subject is taken for that one ordinary user: the tests run as root, and
polkit answers root yes to everything.

An answer "auth_admin"/"auth_self" (with or without "_keep") is a challenge:
with AllowUserInteraction (flag 1) the authentication agent asks the user,
as the parameter "agent" says: "none" (no agent: refused), "authenticates"
(the user types the password: allowed) or "dismisses" (the user cancels).
An authentication for a "_keep" action is kept for that action and the
actions it implies (org.freedesktop.policykit.imply), as polkitd keeps it.
Every time the agent asks is counted (Mock.GetAuthentications), so that a
test sees that nothing was asked before a click and that a click asked once.

Parameters (JSON): "session" ("active", "none"), "agent" (above),
"rules" (action -> "yes", "no", "auth_admin_keep", ...: a local rule
replacing the action's default, as a file in /etc/polkit-1/rules.d would).
'''

import glob
import xml.etree.ElementTree as ElementTree

import dbus
import dbus.service

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.PolicyKit1'
MAIN_OBJ = '/org/freedesktop/PolicyKit1/Authority'
MAIN_IFACE = 'org.freedesktop.PolicyKit1.Authority'
SYSTEM_BUS = True

POLICY_FILES = '/usr/share/polkit-1/actions/*.policy'
ALLOW_USER_INTERACTION = 1


def read_policies():
    '''action id -> (allow_any, allow_inactive, allow_active, implied actions)'''
    actions = {}
    for path in sorted(glob.glob(POLICY_FILES)):
        for action in ElementTree.parse(path).getroot().iter('action'):
            defaults = action.find('defaults')

            def default(name, defaults=defaults):
                found = defaults.find(name) if defaults is not None else None
                return found.text.strip() if found is not None and found.text else 'no'

            implied = []
            for note in action.iter('annotate'):
                if note.get('key') == 'org.freedesktop.policykit.imply' and note.text:
                    implied.extend(note.text.split())
            actions[action.get('id')] = (default('allow_any'), default('allow_inactive'),
                                         default('allow_active'), implied)
    return actions


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'BackendName': 'js',
        'BackendVersion': '122',
        'BackendFeatures': dbus.UInt32(1, variant_level=1),
    }, signature='sv'))
    mock.policies = read_policies()
    mock.session = parameters.get('session', 'active')
    mock.agent = parameters.get('agent', 'none')
    mock.rules = dict(parameters.get('rules', {}))
    mock.kept = set()
    mock.authentications = []


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})sa{ss}us', out_signature='(bba{ss})')
def CheckAuthorization(self, _subject, action_id, _details, flags, _cancellation_id):
    if action_id not in self.policies:
        raise dbus.exceptions.DBusException(f'Action {action_id} is not registered',
                                            name='org.freedesktop.PolicyKit1.Error.Failed')
    allow_any, _allow_inactive, allow_active, implied = self.policies[action_id]
    answer = self.rules.get(action_id, allow_active if self.session == 'active' else allow_any)
    if answer == 'yes' or action_id in self.kept:
        return (True, False, dbus.Dictionary({}, signature='ss'))
    if not answer.startswith('auth_'):
        return (False, False, dbus.Dictionary({}, signature='ss'))
    if not flags & ALLOW_USER_INTERACTION or self.agent == 'none':
        return (False, True, dbus.Dictionary({}, signature='ss'))
    self.authentications.append(action_id)
    if self.agent != 'authenticates':
        return (False, False, dbus.Dictionary({'polkit.dismissed': 'true'}, signature='ss'))
    if answer.endswith('_keep'):
        self.kept.add(action_id)
        self.kept.update(implied)
    return (True, False, dbus.Dictionary({}, signature='ss'))


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})ss')
def RegisterAuthenticationAgent(_self, _subject, _locale, _object_path):
    pass


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def SetAgent(self, agent):
    '''What the authentication agent does when it asks: none, authenticates, dismisses.'''
    self.agent = agent


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def GetAuthentications(self):
    '''The actions the user was asked to authenticate for, in order.'''
    return dbus.Array(self.authentications, signature='s')
