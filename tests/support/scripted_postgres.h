// A misbehaving database server for the faults no real server produces on
// demand: it speaks enough of the PostgreSQL wire protocol (startup, the
// clear-text password request, simple and extended queries) for psqlODBC
// to connect, and answers the login and the count as the test chooses.
#ifndef PINGBASE_TEST_SCRIPTED_POSTGRES_H
#define PINGBASE_TEST_SCRIPTED_POSTGRES_H

#include <atomic>
#include <string>
#include <thread>

struct PostgresScript {
    // The password is refused with this error (FATAL), when a state is set.
    std::string loginState;
    std::string loginMessage;
    // ... followed by the password as the client sent it, byte for byte, as
    // a server that asked for it in clear text may quote it back.
    bool loginQuotesPassword = false;
    // The count fails with this error (ERROR), when a state is set ...
    std::string countState;
    std::string countMessage;
    // ... else it answers with this value in text form, or NULL.
    std::string countValue = "3";
    bool countNull = false;
};

// Listens on 127.0.0.1 at a free port and serves one client at a time, on a
// thread of its own, until the destructor.
class ScriptedPostgres {
public:
    explicit ScriptedPostgres(const PostgresScript& script);
    ~ScriptedPostgres();
    ScriptedPostgres(const ScriptedPostgres&) = delete;
    ScriptedPostgres& operator=(const ScriptedPostgres&) = delete;
    int Port() const { return port_; }   // 0 when it could not listen
    // An odbc.ini section for psqlODBC that reaches this server.
    std::string OdbcSection(const std::string& dataSource) const;

private:
    void Serve();
    void Converse(int fd);
    PostgresScript script_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#endif
