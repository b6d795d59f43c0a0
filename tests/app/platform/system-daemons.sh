#!/bin/sh
# Runs a command as a user who is not root against the real system daemons
# (polkitd, firewalld, NetworkManager), each started here inside network,
# mount and PID namespaces of this script's own, on a private system bus:
# the machine's own firewall, network and bus are never touched, and every
# process started here ends with the PID namespace when the script ends.
#
#   system-daemons.sh [--polkit] [--firewalld] [--networkmanager] [--rules FILE]
#                     [--cable-out] [--before SHELL-COMMAND] USER COMMAND [ARGUMENT...]
#
# Inside: a veth pair cam0 (the computer's port) and cam0p (the camera's
# end, down with --cable-out; the command asks for the cable by creating
# /run/pellicor-test/plug-in); a dbus-daemon of its own with the bus policy
# the daemons install (/usr/share/dbus-1/system.d) whose socket is at
# /run/dbus/system_bus_socket of a private /run; /etc/firewalld,
# /etc/NetworkManager, /var/lib/NetworkManager, /var/log and
# /etc/polkit-1/rules.d are empty tmpfs (FILE goes there as polkit rules).
# SHELL-COMMAND runs as root once the daemons are up (another user's doing).
# /sys is mounted read-only, as on a system without udev, so that
# NetworkManager manages the veth. After the command, root's view of what it
# changed is printed as lines "root: ...". Exits with the command's status.
set -eu

if [ "${PELLICOR_DAEMONS_INSIDE:-}" != 1 ]; then
    export PELLICOR_DAEMONS_INSIDE=1
    exec unshare --net --mount --pid --fork --mount-proc -- /bin/sh "$0" "$@"
fi

here=$(dirname "$(readlink -f "$0")")
polkit=0 firewalld=0 networkmanager=0 rules="" cable=1 before=""
while [ $# -gt 0 ]; do
    case "$1" in
    --polkit) polkit=1 ;;
    --firewalld) firewalld=1 ;;
    --networkmanager) networkmanager=1 ;;
    --rules) rules=$2; shift ;;
    --cable-out) cable=0 ;;
    --before) before=$2; shift ;;
    *) break ;;
    esac
    shift
done
user=$1
shift

limit=200 # tenths of a second for each daemon to come up

mount --make-rprivate /
for folder in /run /etc/firewalld /etc/NetworkManager /var/lib/NetworkManager /var/log /etc/polkit-1/rules.d; do
    mount -t tmpfs -o mode=0755,size=16m tmpfs "$folder"
done
mount -t sysfs -o ro sysfs /sys
mkdir -p /run/dbus /run/pellicor-test /etc/NetworkManager/system-connections
chmod 0777 /run/pellicor-test
if [ -n "$rules" ]; then
    install -m 0644 "$rules" /etc/polkit-1/rules.d/50-pellicor-test.rules
fi
cat >/etc/NetworkManager/NetworkManager.conf <<EOF
[main]
plugins=keyfile
no-auto-default=*
[keyfile]
unmanaged-devices=except:interface-name:cam0
EOF

ip link set lo up
ip link add cam0 type veth peer name cam0p
if [ "$cable" = 1 ]; then
    ip link set cam0p up
fi

dbus-daemon --config-file="$here/system-bus.conf" --fork --nopidfile

has_owner() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

wait_for() {
    tries=0
    until has_owner "$1"; do
        tries=$((tries + 1))
        if [ "$tries" -gt "$limit" ]; then
            echo "system-daemons: $1 did not come up" >&2
            exit 3
        fi
        sleep 0.1
    done
}

if [ "$polkit" = 1 ]; then
    /usr/lib/polkit-1/polkitd --no-debug >/run/polkitd.log 2>&1 &
    wait_for org.freedesktop.PolicyKit1
fi
if [ "$firewalld" = 1 ]; then
    firewalld --nofork --nopid >/run/firewalld.out 2>&1 &
    wait_for org.fedoraproject.FirewallD1
    # The port in a zone of its own choosing, as a desktop would bind it (runtime only).
    firewall-cmd -q --zone=home --change-interface=cam0
fi
if [ "$networkmanager" = 1 ]; then
    NetworkManager --no-daemon >/run/NetworkManager.out 2>&1 &
    wait_for org.freedesktop.NetworkManager
    # Managed once it shows in NetworkManager's list.
    tries=0
    until nmcli -t -f DEVICE,STATE device 2>/dev/null | grep -q "^cam0:\(unavailable\|disconnected\|connected\)"; do
        tries=$((tries + 1))
        [ "$tries" -gt "$limit" ] && { echo "system-daemons: cam0 not managed" >&2; exit 3; }
        sleep 0.1
    done
fi
if [ -n "$before" ]; then
    sh -c "$before" >/run/before.out 2>&1 || { cat /run/before.out >&2; exit 3; }
fi

# The camera's cable, plugged in when the command asks for it.
(
    tries=0
    while [ ! -e /run/pellicor-test/plug-in ] && [ "$tries" -lt 600 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    ip link set cam0p up 2>/dev/null || true
) &

status=0
uid=$(id -u "$user")
gid=$(id -g "$user")
HOME=/run/pellicor-test setpriv --reuid="$uid" --regid="$gid" --clear-groups --reset-env -- \
    /usr/bin/env HOME=/run/pellicor-test PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    "$@" || status=$?

if [ "$firewalld" = 1 ]; then
    for zone in home public; do
        echo "root: runtime $zone: $(firewall-cmd --zone=$zone --list-ports)"
        echo "root: permanent $zone: $(firewall-cmd --permanent --zone=$zone --list-ports)"
    done
fi
if [ "$networkmanager" = 1 ]; then
    nmcli -t -f NAME connection show | sed 's/^/root: profile: /'
    echo "root: address: $(ip -4 -o addr show cam0 | awk '{print $4}')"
fi
exit "$status"
