// fcgirelay PORT LOGDIR | fcgirelay exit LOGDIR: a FastCGI application for the
// process manager's tests. It accepts connections on the listening socket it
// gets as its standard input and relays each one, one at a time, to the
// FastCGI server on 127.0.0.1:PORT (php-cgi -b), until both sides are done.
// It writes LOGDIR\<pid>.log: "cwd=" and its current folder when it starts,
// then one line "accepted" per connection. With "exit" it writes the file and
// ends at once.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_logPath;

void AppendLog(const std::string& line) {
    HANDLE file = CreateFileA(g_logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

SOCKET ConnectToServer(int port) {
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        closesocket(server);
        return INVALID_SOCKET;
    }
    return server;
}

// Moves what one side has to the other; false once that side has finished
// sending (the other side is then told so).
bool Pass(SOCKET from, SOCKET to) {
    char buffer[16384];
    int n = recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) {
        shutdown(to, SD_SEND);
        return false;
    }
    for (int sent = 0; sent < n;) {
        int m = send(to, buffer + sent, n - sent, 0);
        if (m <= 0) return false;
        sent += m;
    }
    return true;
}

void Relay(SOCKET client, SOCKET server) {
    bool clientOpen = true, serverOpen = true;
    while (clientOpen || serverOpen) {
        fd_set readable;
        FD_ZERO(&readable);
        if (clientOpen) FD_SET(client, &readable);
        if (serverOpen) FD_SET(server, &readable);
        if (select(0, &readable, nullptr, nullptr, nullptr) <= 0) return;
        if (clientOpen && FD_ISSET(client, &readable)) clientOpen = Pass(client, server);
        if (serverOpen && FD_ISSET(server, &readable)) serverOpen = Pass(server, client);
        // The answer is complete once the server is done: the client may keep
        // its side open.
        if (!serverOpen) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fcgirelay PORT|exit LOGDIR\n");
        return 2;
    }
    g_logPath = std::string(argv[2]) + "\\" + std::to_string(GetCurrentProcessId()) + ".log";
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    AppendLog(std::string("cwd=") + folder);
    if (std::string(argv[1]) == "exit") return 0;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
    SOCKET listener = reinterpret_cast<SOCKET>(GetStdHandle(STD_INPUT_HANDLE));
    int port = atoi(argv[1]);
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return 4;
        AppendLog("accepted");
        SOCKET server = ConnectToServer(port);
        if (server != INVALID_SOCKET) {
            Relay(client, server);
            closesocket(server);
        }
        closesocket(client);
    }
}
