// The suite's connection to its application server, found in the registry.
#include "suite/SDCOMConnection.h"

SDCOMConnection::SDCOMConnection(TComponent* AOwner) : TCustomRemoteServer(AOwner) {}

SDCOMConnection::~SDCOMConnection() { FServer.reset(); }

void SDCOMConnection::SetConnected(bool v)
{
    if (v == Connected())
        return;
    if (v) {
        // Nothing stays half-open: the server object exists only once its login succeeded.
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
