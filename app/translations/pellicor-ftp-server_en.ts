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
    <name>CameraCertificate</name>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required</source>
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
    <message>
        <source>Server type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FTPS (explicit)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FTP</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CertificateBox</name>
    <message>
        <source>Save Camera Certificate…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On the camera: import the root certificate from the memory card in its network menu (root certificate, import), then choose FTPS as the server type.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The certificate cannot be made: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256 fingerprint: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PEM certificate (*.pem)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PEM certificate (*.crt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DER certificate (*.cer)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Camera Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved to %1</source>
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
    <name>ConnectionLog</name>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypting the data connection failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypting the connection failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypting the data connection failed: %1 (OpenSSL: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypting the connection failed: %1 (OpenSSL: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong user name or password (user name “%1”): they must be the ones in the panel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blocked for %1 after too many wrong passwords. The panel can unblock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: blocked for another %1 after too many wrong passwords.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closed without a reply: the camera is outside this network.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closed without a reply: the camera is outside the network of %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: another camera holds the lock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: another camera (%1) holds the lock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: too many connections (at most %1 at once).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data connection from another address (%1) closed: only the camera’s own address may send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a photo: only JPEG, and raw or HEIF files where accepted, are received.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a raw or HEIF file: switch on “Accept RAW and HEIF” in Settings to receive it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 arrived, but the content check failed: it is not a whole photo. Not kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the transfer was cut off. Not kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is larger than %2. Not kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be saved: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk full: %1 free on the folder’s drive, at least %2 needed. %3 not received.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder not available: its drive was removed. %1 not received.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No data connection within %1: a firewall may block ports 50000–50100.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not served: the connection could not be confined (see the log).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: tried to log in without encryption. Set the camera’s server type to FTPS, or set Encryption to Allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection closed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2: server said %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2 sent %3, server answered %4</source>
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
    <message>
        <source>No connections yet. Each line a camera sends, and what it is answered, shows here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the lines of one camera only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the lines shown, as plain text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the lines shown to a text file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All cameras</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Connection Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not saved to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved to %1</source>
        <translation type="unfinished"></translation>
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
    <name>EncryptionMark</name>
    <message>
        <source>Encrypted connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last connection encrypted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection of %1 is encrypted (%2, %3).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last connection of %1 was encrypted (%2).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EncryptionSection</name>
    <message>
        <source>Encryption (FTPS)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos and the password cross the network unencrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cameras set to FTPS send encrypted; others still send unencrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only cameras set to FTPS can log in and send; photos and the password are encrypted.</source>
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
    <message>
        <source>Folder “any”: whatever the camera’s folder setting says, photos go into the folder chosen in the panel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FTPS (explicit)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption is allowed: a camera set to FTPS sends photos and password encrypted, one set to plain FTP sends them unencrypted. With plain FTP, use a network you trust, such as your own or a phone hotspot, not open press-room Wi-Fi.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption is required: photos and password travel encrypted (FTPS), and a camera that does not encrypt is refused.</source>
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
    <message>
        <source>Set Up Camera…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Log…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no address yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi is not connected. Receiving resumes by itself when it is back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The cable is out. Receiving resumes by itself when it is back in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi is not connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The cable is out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This port lost its address. Receiving resumes by itself once it has one again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi: a camera set to plain FTP sends unencrypted. Use a network you trust, or set the camera to FTPS.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi: photos and password travel encrypted (FTPS).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This port has no address yet. Camera Setup, step 2, gives it one.</source>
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
    <message>
        <source>%1 refused: another camera holds the lock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 tried to log in without encryption: set the camera’s server type to FTPS, or set Encryption to Allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: arrived, but not a whole photo (content check), not kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: encrypted connection failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import the camera certificate (Settings, “Save Camera Certificate…”) into the camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the camera does not trust the certificate. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the camera offers only TLS versions older than 1.2, which are not safe. Update the camera’s firmware.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the camera offers no cipher this computer accepts. Update the camera’s firmware.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the camera asked for encryption, then did not use it. Set its server type to FTPS (explicit).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the camera ended the connection while it was being encrypted; it may not trust the certificate. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the camera did not finish setting up encryption in time.</source>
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
    <message>
        <source>Connection Log…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellicor FTP Server is in the system tray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click its icon in the system tray to open the panel again; its menu starts and stops receiving.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Receiving</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReceiverModel</name>
    <message>
        <source>Folder not shown: no file manager is installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder not shown: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not opened: no application for this kind of file is installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not opened: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not shown: no file manager is installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not shown: %2</source>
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
    <message>
        <source>Ports %1–%2; %3 unless the camera needs another.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On: JPG, RAW and HEIF.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a user name: the camera logs in with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A user name is needed: “%1” is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a password: the camera logs in with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A password is needed: the previous one is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ports below %1 need administrator rights: choose one from %1 to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a port from %1 to %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>Off · Set a user name in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off · Set a password in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused · Wi-Fi not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused · Cable out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused · No address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected</source>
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
        <source>Off · No address yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off · Choose a folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
