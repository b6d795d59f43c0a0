/*
 * Holds the fixed text of each server reply as a string_view constant, ending in CRLF so it can go
 * to the control connection as it is. Replies that carry a value are split into a beginning and an
 * end between which the value is written. Each starts with its three-digit code, whose first digit
 * RFC 959 gives a meaning: 2 done, 3 more needed, 4 a transient failure, 5 a permanent one.
 */
#pragma once

#include <string_view>

// Every reply the server sends on a control connection, as it goes on the
// wire, each named once. Replies that carry a value (a path, a size, a port)
// are a named beginning and end around it.
namespace FTPReplies {

using Text = std::string_view;

// Connection and login.
inline constexpr Text ready = "220 Ready.\r\n";
// 421 is the code for a service closing the control connection; tooManyAttempts, otherCameraActive
// and serverStopping share it.
inline constexpr Text notAvailable = "421 Not available.\r\n";
inline constexpr Text lineTooLong = "500 Line too long.\r\n";
inline constexpr Text passwordRequired = "331 Password required.\r\n";
inline constexpr Text userFirst = "503 Send USER first.\r\n";
inline constexpr Text loggedIn = "230 Logged in.\r\n";
inline constexpr Text loginIncorrect = "530 Login incorrect.\r\n";
inline constexpr Text tooManyAttempts = "421 Too many attempts, try again later.\r\n";
inline constexpr Text otherCameraActive = "421 In use by another camera.\r\n";
inline constexpr Text logInFirst = "530 Log in first.\r\n";
inline constexpr Text goodbye = "221 Goodbye.\r\n";

// Commands that need no login.
inline constexpr Text system = "215 UNIX Type: L8\r\n";
inline constexpr Text ok = "200 OK.\r\n";
// A multi-line reply: 211- opens it, each feature line starts with a space and 211 End closes it,
// the form RFC 2389 sets.
inline constexpr Text features = "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n UTF8\r\n211 End\r\n";
inline constexpr Text utf8AlwaysOn = "200 UTF8 always on.\r\n";
inline constexpr Text optionNotSupported = "501 Option not supported.\r\n";
inline constexpr Text tlsNotAvailable = "502 TLS not available.\r\n";
inline constexpr Text notImplemented = "502 Command not implemented.\r\n";

// Directories and settings of a transfer.
inline constexpr Text pathBegins = "257 ";
inline constexpr Text isCurrentDirectory = " is the current directory.\r\n";
inline constexpr Text directoryCreated = " created.\r\n";
// Same text as ok, but with 250, the code for a completed file action.
inline constexpr Text directoryChanged = "250 OK.\r\n";
inline constexpr Text notAllowed = "550 Not allowed.\r\n";
inline constexpr Text typeSet = "200 Type set.\r\n";
inline constexpr Text modeSet = "200 Mode set.\r\n";
inline constexpr Text onlyStreamMode = "504 Only stream mode.\r\n";
inline constexpr Text structureSet = "200 Structure set.\r\n";
inline constexpr Text onlyFileStructure = "504 Only file structure.\r\n";
inline constexpr Text noAllocationNeeded = "202 No storage allocation necessary.\r\n";
// A 350 reply says the action waits for a further command.
inline constexpr Text restartingAtZero = "350 Restarting at 0.\r\n";
inline constexpr Text resumeNotSupported = "502 Resume not supported.\r\n";
// 226 reports success even though nothing was aborted.
inline constexpr Text noTransferToAbort = "226 No transfer to abort.\r\n";
inline constexpr Text usePassiveMode = "502 Use passive mode.\r\n";

// SIZE and MDTM.
inline constexpr Text noSuchFile = "550 No such file.\r\n";
// The size or modification time follows; no end of its own is given, so lineEnd can close it.
inline constexpr Text attributeBegins = "213 ";

// Passive data connections.
inline constexpr Text noPassivePort = "425 No passive port free.\r\n";
inline constexpr Text serverStopping = "421 Server stopping.\r\n";
// The port goes between this and extendedPassiveEnds, giving the |||port| form of RFC 2428.
inline constexpr Text extendedPassiveBegins = "229 Entering Extended Passive Mode (|||";
inline constexpr Text extendedPassiveEnds = "|)\r\n";
// The address and port numbers go between this and passiveEnds.
inline constexpr Text passiveBegins = "227 Entering Passive Mode (";
inline constexpr Text passiveEnds = ")\r\n";
inline constexpr Text passiveFirst = "425 Use PASV or EPSV first.\r\n";
inline constexpr Text noDataConnection = "425 No data connection.\r\n";
inline constexpr Text dataTlsFailed = "425 TLS negotiation on the data connection failed.\r\n";

// Listings.
inline constexpr Text listingFollows = "150 Here comes the listing.\r\n";
inline constexpr Text listingSent = "226 Listing sent.\r\n";

// Uploads.
inline constexpr Text fileTypeNotAccepted = "553 File type not accepted.\r\n";
// The 45x codes here are transient, so a client may retry later; the 55x codes are final.
inline constexpr Text folderNotAvailable = "450 Folder not available.\r\n";
inline constexpr Text diskFull = "452 Disk full.\r\n";
inline constexpr Text readyToReceive = "150 Ready to receive.\r\n";
inline constexpr Text transferComplete = "226 Transfer complete.\r\n";
inline constexpr Text couldNotSave = "451 Could not save the file.\r\n";
inline constexpr Text folderGoneNotKept = "451 Folder not available, not kept.\r\n";
inline constexpr Text fileTooLarge = "552 File too large.\r\n";
inline constexpr Text fileIncomplete = "451 File incomplete, not kept.\r\n";

// FTP over TLS, and what its Required mode refuses (the replies of RFC 4217 and vsftpd).
inline constexpr Text authTypeUnknown = "504 Unknown AUTH type.\r\n";
inline constexpr Text alreadyUsingTls = "503 Already using TLS.\r\n";
inline constexpr Text noCertificate = "431 No certificate to negotiate TLS with.\r\n";
inline constexpr Text proceedWithNegotiation = "234 Proceed with negotiation.\r\n";
inline constexpr Text pbszNeedsTls = "503 PBSZ needs a secure connection.\r\n";
// RFC 4217 has TLS use a protection buffer size of zero.
inline constexpr Text pbszZero = "200 PBSZ=0\r\n";
inline constexpr Text protNeedsTls = "503 PROT needs a secure connection.\r\n";
inline constexpr Text protClear = "200 PROT now Clear.\r\n";
inline constexpr Text protPrivate = "200 PROT now Private.\r\n";
inline constexpr Text protNotSupported = "536 PROT not supported.\r\n";
inline constexpr Text protNotRecognised = "504 PROT not recognised.\r\n";
inline constexpr Text policyRefusal = "534 Request denied for policy reasons.\r\n";
inline constexpr Text encryptionRequired = "530 Non-anonymous sessions must use encryption.\r\n";
inline constexpr Text dataEncryptionRequired = "522 Data connections must be encrypted.\r\n";

// The end of every reply.
inline constexpr Text lineEnd = "\r\n";

} // namespace FTPReplies
