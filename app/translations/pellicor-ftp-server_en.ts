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
        <source>Sent as %1; that name was taken.</source>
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
</context>
<context>
    <name>ConnectionLogWindow</name>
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
    <name>EyeButton</name>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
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
        <source>Anonymous login must be off, or the camera is refused. Wrong passwords block it for a minute.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If a firewall runs on this computer, let it accept TCP port %1 and ports 50000–50100.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuView</name>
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
        <source>Receive</source>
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
        <source>More</source>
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
</context>
<context>
    <name>ReceiverModel</name>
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
        <source>Ports 1024–65535; 2121 unless the camera needs another.</source>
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
</context>
</TS>
