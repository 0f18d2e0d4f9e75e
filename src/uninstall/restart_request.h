// The restart that an uninstallation asks for at its end.
#pragma once

namespace bv {

// Asks the system to restart (with the shutdown privilege). The session's programs are
// asked to end while the request runs, this one among them: the request runs on a thread
// of its own while this thread keeps answering its windows, so that neither waits for the
// other. The background window is gone first. True when the system accepted the request.
bool RequestRestartAfterUninstall();

}  // namespace bv
