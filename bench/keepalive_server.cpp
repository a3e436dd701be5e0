// Keep-alive bench server for bench/vs-nginx: Blinket's own window, image store
// and request handler, with its HTTP server's KeepAlive switched on (the program
// itself closes every connection after one response). Console only; BLINKET_HOME
// and BLINKET_BIND as for the program. Prints "Keep-alive server listening on
// IP:PORT", takes menu entries on stdin ("Exit" ends it) and prints the counter
// text, e.g. "12 Hits", as its last line.
#include <unistd.h>

#include <cstdio>

#include "Lib/Protocols/BkHTTPServer.h"
#include "app/BlinketIcon.h"
#include "app/Tolvane.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessFront.h"
#include "platform/ui/Label.h"

int main() {
    using namespace blinket;
    THeadlessFront front(STDIN_FILENO, stdout, stderr);
    TApplication app;
    app.SetFront(&front);
    TForm1* form = StartMainForm(app, {}, BlinketIcon());
    TBkHTTPServer& server = *form->BkHTTPServer1;
    if (!server.Active()) return 1;  // the window has said why
    // Properties are set while the server is off; the switch is the window's thread's.
    server.SetActive(false);
    server.KeepAlive = true;
    server.SetActive(true);
    const TBkSocketHandle& binding = *server.Bindings().Items(0);
    std::printf("Keep-alive server listening on %s:%d\n", binding.IP.c_str(), binding.Port);
    std::fflush(stdout);

    app.Run();
    std::printf("%s\n", form->Label3->Caption().c_str());
    std::fflush(stdout);
    return app.ExitCode();
}
