// The application server's identity and how to register and open it.
#pragma once
#include "brevalo_server_export.h"
#include "platform/db/ServerRegistry.h"
#include <QString>
#include <memory>

// The application server of the subsidy-parameters module, as the suite's connection finds it.
inline constexpr char16_t kBrevaloServerName[] = u"Brevalo.BrevaloDmr";
inline constexpr char16_t kBrevaloServerGUID[] = u"{6D9A6342-44A7-4C04-A301-9F2088C04C88}";
// The .NET-hosted server of the same module; only its identity is handed out.
inline constexpr char16_t kBrevaloServerGUIDNet[] = u"{C6238511-9860-49FC-A1A2-60677D2C50BC}";

// The library registers the server when it is loaded; hosts and tests call this to be sure.
BREVALO_SERVER_EXPORT void RegisterBrevaloServer();

// Opens the server directly (what the registry's factory does).
BREVALO_SERVER_EXPORT std::shared_ptr<IApplicationServer> CreateBrevaloServer(const TServerLogin& login);
// The same in two steps (the registry's starter): null on PostgreSQL, which has nothing to do ahead.
BREVALO_SERVER_EXPORT std::unique_ptr<TServerOpening> BeginBrevaloServer(const TServerLogin& login);
