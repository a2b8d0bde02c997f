// The suite's connection to its application server, found in the registry.
#include "suite/SDCOMConnection.h"
#include <optional>

namespace {

struct TAnticipada {
    QString ProgId, ClassId;
    TServerLogin Login;
    std::unique_ptr<TServerOpening> Opening;
};

// Connections live on the user-interface thread; so does the one opening ahead.
std::optional<TAnticipada>& Anticipada()
{
    static std::optional<TAnticipada> a;
    return a;
}

bool MismoIngreso(const TServerLogin& a, const TServerLogin& b)
{
    return a.Protocol == b.Protocol && a.Alias == b.Alias && a.Server == b.Server && a.User == b.User
        && a.Password == b.Password;
}

// The opening begun ahead for exactly these names and values, if there is one.
std::unique_ptr<TServerOpening> TomarAnticipada(const QString& progId, const QString& classId,
                                                const TServerLogin& login)
{
    auto& a = Anticipada();
    if (!a || !a->Opening || a->ProgId != progId || a->ClassId != classId || !MismoIngreso(a->Login, login))
        return nullptr;
    return std::move(a->Opening);
}

}  // namespace

TConexionAnticipada::TConexionAnticipada(const QString& progId, const QString& classId, const TServerLogin& login)
{
    Anticipada().reset();
    Anticipada() = TAnticipada{progId, classId, login, TServerRegistry::Begin(progId, classId, login)};
}

TConexionAnticipada::~TConexionAnticipada() { Anticipada().reset(); }

SDCOMConnection::SDCOMConnection(TComponent* AOwner) : TCustomRemoteServer(AOwner) {}

SDCOMConnection::~SDCOMConnection() { FServer.reset(); }

void SDCOMConnection::SetConnected(bool v)
{
    if (v == Connected())
        return;
    if (v) {
        // Nothing stays half-open: the server object exists only once its login succeeded.
        if (auto opening = TomarAnticipada(ServerName, ServerGUID, Login))
            FServer = opening->Finish();
        else
            FServer = TServerRegistry::Create(ServerName, ServerGUID, Login);
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        FServer.reset();
    }
}

IAppServer& SDCOMConnection::GetServer()
{
    if (!FServer)
        SetConnected(true);
    return *FServer;
}

Variant SDCOMConnection::AppServer()
{
    GetServer();
    return Variant(std::shared_ptr<IDispatch>(FServer, static_cast<IDispatch*>(FServer.get())));
}

const TServerSession& SDCOMConnection::Session() const
{
    static const TServerSession none;
    return FServer ? FServer->Session() : none;
}
