// Temporaries that a signal must not leave behind: while one is registered,
// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove it before they end the process
// as they would have.
#ifndef SCANREPORT_TEMPORARY_FILES_H
#define SCANREPORT_TEMPORARY_FILES_H

// path must stay valid until it is forgotten. False when every slot is taken.
bool rememberTemporary(const char *path);
void forgetTemporary(const char *path);

#endif
