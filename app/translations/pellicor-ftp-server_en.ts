<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>ActivitySection</name>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only this camera is served. Click to serve the next camera that logs in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No photos yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n photo(s) · %1</source>
        <translation>
            <numerusform>%n photo · %1</numerusform>
            <numerusform>%n photos · %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (%2×)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 blocked: wrong passwords</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused for a minute after 5 wrong passwords, longer if they go on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · %2/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiving %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only %1 is served: serve the next camera that logs in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unblock %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read the camera password from the keyring again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CameraPassword</name>
    <message>
        <source>The keyring waits to be unlocked. The camera password is read as soon as you unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring is locked, so the camera password can’t be read. Unlock it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring didn’t answer, so the camera password can’t be read. Try again, or set a password in Settings for this session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera password couldn’t be saved in the keyring; it works until you quit.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CameraSettingsBox</name>
    <message>
        <source>In the camera’s FTP settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passive mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy server address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy user name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Displays this help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Displays version information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receive photos from a camera over FTP into a folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ComputerSetup</name>
    <message>
        <source>Done: this port now has the address %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing of yours to remove: this computer has no camera profile of yours.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed your camera profile. Another user’s profile “%1” still holds this port.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed: the port no longer has the camera’s address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done: TCP ports %1–%2 and %3 are now open in the firewall.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NetworkManager refused: you are not allowed to change this port’s settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NetworkManager cannot use this port now: the device is unavailable. Is the cable plugged in?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another user’s network profile holds this port: only that user or an administrator can change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another user’s network profile “%1” holds this port: only that user or an administrator can change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NetworkManager could not set up the port: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NetworkManager is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NetworkManager did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NetworkManager refused: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not opened: the firewall opens only with an administrator’s password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall refused: you are not allowed to change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall is not running any more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall refused: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionLogWindow</name>
    <message numerus="yes">
        <source>Copied %n line(s)</source>
        <translation>
            <numerusform>Copied %n line</numerusform>
            <numerusform>Copied %n lines</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n earlier line(s) dropped</source>
        <translation>
            <numerusform>%n earlier line dropped</numerusform>
            <numerusform>%n earlier lines dropped</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CopyButton</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DesktopNotifications</name>
    <message>
        <source>Pellicor FTP Server</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EyeButton</name>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirewallRow</name>
    <message>
        <source>Allow in Firewall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command that lets the camera through the firewall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow the camera in the firewall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the FTP port and the passive ports in the firewall zone of this network, now and permanently; the system may ask for an administrator’s password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall lets the camera in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall blocks the camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A firewall runs on this computer. Checking or opening it for the camera needs an administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A firewall runs on this computer. Checking or opening it needs an administrator: ask one to open TCP ports %1–%2 and %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asking the firewall to let the camera in…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firewall is ufw. To let the camera in, run in a terminal:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GuideView</name>
    <message>
        <source>Ethernet cable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera: FTP server profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer: choose a folder, switch on Receive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect the camera to the computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A cable straight from the camera (or its transmitter) to the computer’s Ethernet port or a USB Ethernet adapter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer: give the Ethernet port an address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings ▸ Network ▸ the wired connection ▸ IPv4: Manual.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subnet mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Network Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera: TCP/IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Obtain automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway, DNS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer and camera on the same Wi-Fi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera gets its address automatically (DHCP).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep it tight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FTP sends photos and password unencrypted. Use a network you trust, such as your own or a phone hotspot, not open press-room Wi-Fi.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the password’s holder can send, the first camera locks out all others, and wrong passwords block the sender.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passive mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymous login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>any</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymous login must be off, or the camera is refused. 5 wrong passwords block it for 60 seconds; each further 5 double the time, up to an hour.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If a firewall runs on this computer, let it accept TCP port %1 and ports %2–%3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer is on the Wi-Fi network “%1”: choose the same one on the camera.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NetworkManagerProfiles</name>
    <message>
        <source>it was disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port was disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the address could not be set on the port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it took too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the profile was deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port went away</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it stopped without saying why</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PanelView</name>
    <message>
        <source>Ethernet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer (test)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receive photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Pellicor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellicor FTP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera Setup…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Pellicor FTP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off · No network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off · Choose a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 – not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi: FTP is unencrypted. Use a network you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Self-assigned address. For a direct cable, set one manually.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect the camera by Ethernet, or join a Wi-Fi network.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PortSetupRow</name>
    <message>
        <source>Set Up This Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set up this Ethernet port for the camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gives this port the address 10.1.0.1 through NetworkManager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove the camera’s network profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deletes the profile “Camera (Pellicor FTP Server)” from NetworkManager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another user’s network profile “%1” holds this port: only that user or an administrator can change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asking NetworkManager…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the cable: once the camera is plugged in and on, this port has the address %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReceiverActivity</name>
    <message>
        <source>%1: wrong user name or password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused: another camera is connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused: too many connections.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: file type not accepted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: transfer cut off, not kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: too large.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk full: %1 not received.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not saved: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not received: the folder’s drive was removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk full: %1 free, %2 needed to receive photos.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReceiverApp</name>
    <message>
        <source>Open Pellicor FTP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera Setup…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Pellicor FTP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellicor FTP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still receiving photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellicor FTP Server goes on receiving in the background. Open it again to see what arrives.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellicor FTP Server goes on receiving in the background. To see what arrives or to stop receiving, open it again from the applications menu.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiving %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReceiverSettings</name>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos from the camera go into this folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Receiving</name>
    <message>
        <source>The folder’s drive was removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network isn’t available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port %1 is in use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder can’t be written to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiving photos</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecentFileRow</name>
    <message>
        <source>Sent as %1; that name was taken.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2, received at %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop receiving to change these.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept RAW and HEIF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the first camera that logs in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start receiving when opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellicor FTP Server Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make a new random password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off: JPG only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other devices are refused until you stop receiving, even with the password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ports 1024–65535; %1 unless the camera needs another.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the keyring…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the keyring to be unlocked…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not read from the keyring</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
