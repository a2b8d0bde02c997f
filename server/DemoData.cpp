// The demo database: companies, lookups and parameter records from a seed, and the demo user.
#include "server/DemoData.h"
#include "server/PasalRecord.h"
#include "server/Schema.h"
#include "server/SqlConnection.h"
#include "server/SqlText.h"
#include "server/Users.h"
#include "platform/sysutils/Exception.h"
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <vector>

namespace Brevalo {

namespace {

// The query must come prepared and with its values bound. A failure is thrown with the database's
// own text when it gives one, otherwise with Qt's general text, so the caller's cleanup runs;
// "what" names the step in the message.
void Exec(QSqlQuery& q, const QString& what)
{
    if (!q.exec())
        throw EDatabaseError(
            QStringLiteral("No se pudieron crear los datos de demostración (%1): %2")
                .arg(what,
                     q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText()));
}

// Prepares the statement once and runs it again for each row. Values are bound by position, so
// each row must list them in the order of the statement's columns. Bound values stay between runs:
// a row shorter than the one before would keep that row's last values.
void Insert(QSqlDatabase& db, const QString& sql, const std::vector<std::vector<QVariant>>& rows, const QString& what)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw EDatabaseError(
            QStringLiteral("No se pudieron crear los datos de demostración (%1): %2").arg(what, q.lastError().text()));
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i)
            q.bindValue(int(i), r[i]);
        Exec(q, what);
    }
}

// A small company logo drawn without fonts, so no GUI session is needed.
QByteArray Logo(QColor a, QColor b)
{
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(a);
        p.drawEllipse(QRectF(6, 6, 48, 48));
        p.setBrush(b);
        p.drawRect(QRectF(62, 14, 52, 12));
        p.drawRect(QRectF(62, 34, 36, 12));
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A numeric code with its name, for the lookup rows written below.
struct TCode {
    int Code;
    const char16_t* Name;
};

// A password given for the demo user: long enough, or refused before anything is made.
void CheckGivenPassword(const QString& password)
{
    // An empty password passes, because both callers take it as the request to generate one.
    if (!password.isEmpty() && password.size() < kMinDemoPassword)
        throw EDatabaseError(
            QStringLiteral("La contraseña del usuario DEMO debe tener al menos %1 caracteres").arg(kMinDemoPassword));
}

}  // namespace

// Draws 16 characters from an alphabet of 57, which leaves out I, O, l, 0 and 1. The draws come
// from the system's generator, not from the seeded one of FillDemoData, so the demo seed says
// nothing about the password.
QString GeneratePassword()
{
    // No look-alike characters: the password is read off a screen once.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString s;
    for (int i = 0; i < 16; ++i)
        s += alphabet[int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))];
    return s;
}

// Fills tables that must already exist, on the caller's open connection. It neither begins nor
// commits a transaction: both callers begin one before the call and commit after adding the user.
// With 0 records only the companies and lookups are written.
void FillDemoData(QSqlDatabase db, int records, quint32 seed)
{
    // All random values of the records come from this one sequence, so adding, removing or moving
    // a draw changes the values of everything drawn after it.
    QRandomGenerator rnd(seed);
    // The values stand in the column order of the INSERT below. The codes 1 to 3 are repeated by
    // the lookup loop, by the record loop and by the callers' GN_UEMPR rows; a fourth company
    // needs all of them changed. Code 169 is the country row for Colombia further down.
    const std::vector<std::vector<QVariant>> companies = {
        {1, u"IASA"_qs, u"Industrias Andinas S.A."_qs, Logo(QColor(0, 94, 162), QColor(244, 170, 0)),
         u"890.903.407-9"_qs, 169},
        {2, u"CDP"_qs, u"Comercializadora del Pacífico Ltda."_qs, Logo(QColor(0, 133, 102), QColor(90, 90, 90)),
         u"805.011.262-1"_qs, 169},
        {3, u"SALL"_qs, u"Servicios Agrícolas del Llano S.A.S."_qs, Logo(QColor(178, 34, 34), QColor(60, 120, 40)),
         u"900.345.118-4"_qs, 169},
    };
    Insert(
        db,
        u"INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR) VALUES (?, ?, ?, ?, ?, ?)"_qs,
        companies, u"empresas"_qs);

    // The record loop picks from this table with % 5 and from the sites with % 4, so a new entry
    // in either needs those numbers changed too.
    const TCode groups[] = {
        {1, u"Administrativo"}, {2, u"Operativo"}, {3, u"Ventas"}, {4, u"Directivo"}, {5, u"Aprendices"}};
    // One site name is longer than the 40 characters the form shows.
    const TCode sites[] = {{1, u"Sede Principal Medellín"},
                           {2, u"Planta de Producción Itagüí"},
                           {3, u"Centro de Distribución Regional Valle de Aburrá"},
                           {4, u"Oficina Bogotá"}};
    struct TModd {
        const char16_t* Code;
        const char16_t* Name;
    };
    // The record loop draws one of these with bounded(5); the number must follow the size of the
    // table.
    const TModd modds[] = {{u"DIURNA", u"Jornada diurna"},
                           {u"NOCTUR", u"Jornada nocturna"},
                           {u"MIXTA", u"Jornada mixta"},
                           {u"DOMFES", u"Dominical y festivo"},
                           {u"MEDIO", u"Medio tiempo"}};
    // Drawn with bounded(4) in the record loop, which must follow the size of this table.
    const TCode concepts[] = {{110, u"Subsidio de alimentación"},
                              {111, u"Auxilio de alimentación nocturno"},
                              {120, u"Bono de alimentación"},
                              {130, u"Auxilio de transporte"}};
    std::vector<std::vector<QVariant>> g, s, m, c;
    // The four lookups are kept per company, so each company gets its own copy of every row: 3 × 5
    // = 15 groups, 3 × 4 = 12 sites, and likewise 15 modalities and 12 concepts.
    for (int e = 1; e <= 3; ++e) {
        for (const auto& x : groups)
            g.push_back({e, x.Code, QString::fromUtf16(x.Name)});
        for (const auto& x : sites)
            s.push_back({e, x.Code, QString::fromUtf16(x.Name)});
        for (const auto& x : modds)
            m.push_back({e, QString::fromUtf16(x.Code), QString::fromUtf16(x.Name)});
        for (const auto& x : concepts)
            c.push_back({e, x.Code, QString::fromUtf16(x.Name)});
    }
    Insert(db, u"INSERT INTO NM_GRUNO (COD_EMPR, COD_GRUN, NOM_GRUN) VALUES (?, ?, ?)"_qs, g, u"grupos de nómina"_qs);
    Insert(db, u"INSERT INTO NM_SEDES (COD_EMPR, COD_SEDE, NOM_SEDE) VALUES (?, ?, ?)"_qs, s, u"sedes"_qs);
    Insert(db, u"INSERT INTO NM_MODDI (COD_EMPR, COD_MODD, NOM_MODD) VALUES (?, ?, ?)"_qs, m, u"modalidades"_qs);
    Insert(db, u"INSERT INTO NM_CONCE (COD_EMPR, COD_CONC, NOM_CONC) VALUES (?, ?, ?)"_qs, c, u"conceptos"_qs);

    const TCode countries[] = {{169, u"Colombia"},  {239, u"Ecuador"},        {589, u"Perú"},  {580, u"Panamá"},
                               {862, u"Venezuela"}, {249, u"Estados Unidos"}, {245, u"España"}};
    std::vector<std::vector<QVariant>> p;
    for (const auto& x : countries)
        p.push_back({x.Code, QString::fromUtf16(x.Name)});
    Insert(db, u"INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (?, ?)"_qs, p, u"países"_qs);

    struct TDivision {
        int Dpto;
        int Mpio;
        const char16_t* Name;
    };
    // A row with Mpio 0 names the department itself; the others are its municipalities. Of the 25
    // rows 8 are departments, which the records never use as a place.
    const TDivision divip[] = {
        {5, 0, u"Antioquia"},
        {5, 1, u"Medellín"},
        {5, 88, u"Bello"},
        {5, 266, u"Envigado"},
        {5, 360, u"Itagüí"},
        {5, 615, u"Rionegro"},
        {8, 0, u"Atlántico"},
        {8, 1, u"Barranquilla"},
        {8, 758, u"Soledad"},
        {11, 0, u"Bogotá D.C."},
        {11, 1, u"Bogotá D.C."},
        {13, 0, u"Bolívar"},
        {13, 1, u"Cartagena de Indias"},
        {17, 0, u"Caldas"},
        {17, 1, u"Manizales"},
        {66, 0, u"Risaralda"},
        {66, 1, u"Pereira"},
        {66, 170, u"Dosquebradas"},
        {68, 0, u"Santander"},
        {68, 1, u"Bucaramanga"},
        {68, 276, u"Floridablanca"},
        {76, 0, u"Valle del Cauca"},
        {76, 1, u"Cali"},
        {76, 109, u"Buenaventura"},
        {76, 520, u"Palmira"},
    };
    std::vector<std::vector<QVariant>> d;
    // All places go under country 169, the same code the records write in their country columns,
    // so a record's country, department and municipality together match a row here.
    for (const auto& x : divip)
        d.push_back({169, x.Dpto, x.Mpio, QString::fromUtf16(x.Name)});
    Insert(db, u"INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, NOM_MPIO) VALUES (?, ?, ?, ?)"_qs, d,
           u"división política"_qs);

    Insert(db, u"INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, PAT_PROG) VALUES (?, ?, ?)"_qs,
           {{u"Dastemi"_qs, u"Grupos de Nómina"_qs, u"nomina/Dastemi"_qs},
            {u"Folmaru"_qs, u"Sedes"_qs, u"nomina/Folmaru"_qs},
            {u"Gavrinto"_qs, u"Modalidades de Día"_qs, u"nomina/Gavrinto"_qs},
            {u"Hulpera"_qs, u"Conceptos de Nómina"_qs, u"nomina/Hulpera"_qs}},
           u"programas"_qs);
    Insert(db, u"INSERT INTO GN_ERROR (COD_ERRO, DES_ERRO) VALUES (?, ?)"_qs,
           {{1, u"El registro ya existe"_qs}, {2, u"El código no existe"_qs}, {3, u"Falta un dato obligatorio"_qs}},
           u"mensajes"_qs);

    // Parameter records: every company, group and site, several novelty dates. They stand for
    // records already there, as on SQLite: PostgreSQL's history of them starts with their first
    // change.
    const bool audited = DialectOf(db).DatabaseKeepsHistory(SchemaVersion(db));
    // Switches the history trigger of NM_PASAL off and on, and does nothing where the database
    // does not keep the history itself. ENABLE ALWAYS makes the trigger fire also in sessions
    // whose replication role is "replica", where a plain ENABLE would not.
    auto history = [&](bool on) {
        if (!audited)
            return;
        QSqlQuery t(db);
        if (!t.exec(QStringLiteral("ALTER TABLE NM_PASAL %1 TRIGGER nmpasal_historial_nm_pasal")
                        .arg(on ? QStringLiteral("ENABLE ALWAYS") : QStringLiteral("DISABLE"))))
            throw EDatabaseError(QStringLiteral("No se pudieron crear los datos de demostración (historial): %1")
                                     .arg(t.lastError().text()));
    };
    // If an insert below throws, the call that switches the trigger on again is not reached. The
    // caller's transaction covers this: PostgreSQL undoes ALTER TABLE with the rest when it is not
    // committed.
    history(false);
    // Every stored column of the record; one the demo has no value for stays empty.
    QStringList columns;
    // The column list comes from the record's definition, and a column's position in it is also
    // the position of its placeholder. The binding below relies on that.
    for (const TRecordColumn& col : kPasalRecord)
        if (col.IsStored())
            columns << col.FieldName();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO NM_PASAL (%1) VALUES (%2)")
                  .arg(columns.join(u", "), QStringList(columns.size(), QStringLiteral("?")).join(u", ")));
    const QString flags[] = {u"A"_qs, u"S"_qs, u"N"_qs};
    const int places = int(std::size(divip));
    for (int i = 0; i < records; ++i) {
        // For i = 100 the company is 1 + 100 % 3 = 2, the group index 33 % 5 = 3 (code 4), the
        // site index 6 % 4 = 2 (code 3), and the month 100 / 60 = 1 after January 2015, so
        // 2015-02-01. The divisors 3, 15 and 60 are the running products of 3 companies, 5 groups
        // and 4 sites.
        const int empr = 1 + i % 3;
        const int grun = groups[(i / 3) % 5].Code;
        const int sede = sites[(i / 15) % 4].Code;
        // Company, group and site cycle; each round of 60 takes the next month: one record per key.
        const QDate nove = QDate(2015, 1, 1).addMonths(i / 60);
        // The last change is set 0 to 19 days before the novelty date, between 08:00 and 17:59,
        // with milliseconds.
        const QDateTime stamp(
            nove.addDays(-int(rnd.bounded(20))),
            QTime(8 + int(rnd.bounded(10)), int(rnd.bounded(60)), int(rnd.bounded(60)), int(rnd.bounded(1000))));
        // Chooses the place that goes with a flag. For "A" all three codes stay 0, which is stored
        // as NULL below; for "S" and "N" they name a municipality.
        auto place = [&](const QString& flag, int& pais, int& dpto, int& mpio) {
            pais = dpto = mpio = 0;
            if (flag == u"A")
                return;
            int k;
            // Draws again while the row is a department. The loop ends because the table has
            // municipalities, and the number of draws it takes differs from record to record.
            do
                k = int(rnd.bounded(places));
            while (divip[k].Mpio == 0);
            pais = 169;
            dpto = divip[k].Dpto;
            mpio = divip[k].Mpio;
        };
        const QString srem = flags[rnd.bounded(3)], srfa = flags[rnd.bounded(3)];
        int pe, de, me, pf, df, mf;
        place(srem, pe, de, me);
        place(srfa, pf, df, mf);
        const bool nove2 = rnd.bounded(2) == 1;
        // Values by column name. Each name must be a stored column of kPasalRecord, since its
        // placeholder is found by looking the name up in the column list. VAL_SUBS runs from 2000
        // to 21500 in steps of 500, with 0.5 added in about a quarter of the records, so that
        // decimals occur. RMT_PASA is empty for every seventh record, starting with the first, and
        // otherwise lies between 1 and 30000.
        const std::vector<std::pair<const char*, QVariant>> v = {
            {"ACT_USUA", u"DEMO"_qs},
            {"ACT_HORA", DateTimeToSqlText(DateAndTimeToDateTime(stamp.date(), stamp.time()))},
            {"ACT_ESTA", rnd.bounded(4) == 0 ? u"A"_qs : u"M"_qs},
            {"COD_EMPR", empr},
            {"COD_GRUN", grun},
            {"COD_SEDE", sede},
            {"VAL_SREM", srem},
            {"PAI_SREM", pe ? QVariant(pe) : QVariant()},
            {"DTO_SREM", de ? QVariant(de) : QVariant()},
            {"MPI_SREM", me ? QVariant(me) : QVariant()},
            {"VAL_SRFA", srfa},
            {"PAI_SRFA", pf ? QVariant(pf) : QVariant()},
            {"DTO_SRFA", df ? QVariant(df) : QVariant()},
            {"MPI_SRFA", mf ? QVariant(mf) : QVariant()},
            // A novelty check and a day modality exclude each other, as the form keeps them.
            {"VAL_NOVE", nove2 ? u"S"_qs : u"N"_qs},
            {"COD_MODD", nove2 ? QVariant() : QVariant(QString::fromUtf16(modds[rnd.bounded(5)].Code))},
            {"VAL_SUBS", double(2000 + 500 * int(rnd.bounded(40))) + (rnd.bounded(4) == 0 ? 0.5 : 0.0)},
            {"COD_CONC", concepts[rnd.bounded(4)].Code},
            {"FEC_NOVE", DateTimeToSqlText(DateAndTimeToDateTime(nove, QTime(0, 0)))},
            {"RMT_PASA", (i % 7 == 0) ? QVariant() : QVariant(i % 30000 + 1)}};
        // Every placeholder is first bound to NULL, so that a stored column not named in v is
        // written empty; the values of v then replace theirs.
        for (int k = 0; k < columns.size(); ++k)
            q.bindValue(k, QVariant());
        for (const auto& [column, value] : v)
            q.bindValue(int(columns.indexOf(QLatin1String(column))), value);
        Exec(q, u"parámetros"_qs);
    }
    // Switched on again before the caller commits, so no other session sees the table with its
    // trigger off.
    history(true);
}

// Checks its arguments before touching the file, then creates the schema and fills it in one
// transaction. When filling fails, the file is deleted and the error passed on. The result carries
// the password in plain text, since a generated one can be learned only from there.
TDemoResult CreateDemoDatabase(const QString& file, int records, const QString& password)
{
    if (records < 0)
        throw EDatabaseError(QStringLiteral("El número de registros no puede ser negativo"));
    CheckGivenPassword(password);
    TDemoResult r;
    r.UserCode = QStringLiteral("DEMO");
    r.PasswordGenerated = password.isEmpty();
    r.Password = r.PasswordGenerated ? GeneratePassword() : password;
    r.Records = records;
    CreateSqliteDatabase(file);
    // The address of the result makes the connection name unique among calls running at the same
    // time.
    const QString name = QStringLiteral("brevalo-demo-%1").arg(quintptr(&r));
    {
        // The handle is kept inside this block because Qt wants no handle left when removeDatabase
        // takes the connection away.
        QSqlDatabase db = QSqlDatabase::addDatabase(DialectOfProtocol(QStringLiteral("sqlite"))->DriverName(), name);
        db.setDatabaseName(file);
        // The outcome is tested inside the try, so that a failed opening goes through the same
        // cleanup and the file is deleted.
        bool ok = db.open();
        try {
            if (!ok)
                throw EDatabaseError(QStringLiteral("No se pudo abrir «%1»: %2").arg(file, db.lastError().text()));
            // One transaction for everything: otherwise SQLite would commit each INSERT on its
            // own, which is very slow for many records.
            QSqlQuery(db).exec(QStringLiteral("BEGIN"));
            FillDemoData(db, records);
            AddUser(db, TUserRecord{r.UserCode, QStringLiteral("Usuario de demostración"), 1, QStringLiteral("A")},
                    r.Password);
            Insert(db, u"INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (?, ?)"_qs,
                   {{r.UserCode, 1}, {r.UserCode, 2}, {r.UserCode, 3}}, u"empresas del usuario"_qs);
            // Run through Exec so that a failed COMMIT is thrown and not taken for a finished
            // database.
            QSqlQuery commit(db);
            commit.prepare(QStringLiteral("COMMIT"));
            Exec(commit, u"grabación"_qs);
        } catch (...) {
            // The order matters: close the connection, let go of the handle, remove the
            // connection, and only then delete the file, which Windows refuses while it is open.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            QFile::remove(file);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return r;
}

namespace {

// Doubles each single quote and puts the text in quotes: O'Neil becomes 'O''Neil'. Backslashes are
// left as they are, which relies on PostgreSQL's standard_conforming_strings being on, its
// default.
QString SqlLiteral(const QString& text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

QString PgError(const QSqlError& e) { return e.databaseText().isEmpty() ? e.text() : e.databaseText(); }

}  // namespace

// The name goes unquoted into CREATE DATABASE and DROP DATABASE, where PostgreSQL would fold
// capitals to lower case; only names that mean the same with and without quotes pass. "demo_1" is
// accepted, "Demo" and "1demo" are not. The limit of 63 characters is PostgreSQL's usual one for
// identifiers.
bool IsPlainDatabaseName(const QString& name)
{
    // A name for an identifier: no quoting games.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(name).hasMatch();
}

// Works over two connections in turn: one to the "postgres" database to create the target if it is
// missing, then one to the target for its tables, data and login role. A database that exists
// already is used as long as it has no nm_pasal table.
TDemoResult CreatePgDemoDatabase(const TPgDemoTarget& target, int records, const QString& password)
{
    if (records < 0)
        throw EDatabaseError(QStringLiteral("El número de registros no puede ser negativo"));
    if (!IsPlainDatabaseName(target.Database))
        throw EDatabaseError(
            QStringLiteral("El nombre de base de datos «%1» no es válido: use minúsculas, cifras y «_»")
                .arg(target.Database));
    CheckGivenPassword(password);
    TDemoResult r;
    r.UserCode = QStringLiteral("DEMO");
    r.PasswordGenerated = password.isEmpty();
    r.Password = r.PasswordGenerated ? GeneratePassword() : password;
    r.Records = records;
    const QString where = QStringLiteral("%1:%2").arg(target.Host).arg(target.Port);
    // Registers and opens a connection under the given name. When opening fails the name stays
    // registered; the catch block below removes it.
    auto connect = [&](const QString& name, const QString& database) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(DialectOfProtocol(QStringLiteral("postgresql"))->DriverName(), name);
        db.setHostName(target.Host);
        db.setPort(target.Port);
        db.setDatabaseName(database);
        db.setUserName(target.Admin);
        db.setPassword(target.AdminPassword);
        db.setConnectOptions(PgConnectOptions());
        if (!db.open())
            throw EDatabaseError(QStringLiteral("No se pudo conectar con el servidor %1 como «%2»: %3")
                                     .arg(where, target.Admin, PgError(db.lastError())));
        return db;
    };
    // Returns the query so that the caller can read its rows. Such a query must be gone before its
    // connection is removed.
    auto run = [](QSqlDatabase& db, const QString& sql, const QString& what) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw EDatabaseError(QStringLiteral("No se pudieron crear los datos de demostración (%1): %2")
                                     .arg(what, PgError(q.lastError())));
        return q;
    };
    const QString adminName = QStringLiteral("brevalo-demo-admin-%1").arg(quintptr(&r));
    const QString dbName = QStringLiteral("brevalo-demo-db-%1").arg(quintptr(&r));
    // Set only after CREATE DATABASE has succeeded. It decides whether the cleanup may drop the
    // database, so one that was there before is never dropped.
    bool created = false;
    try {
        {
            QSqlDatabase admin = connect(adminName, QStringLiteral("postgres"));
            QSqlQuery q = run(
                admin, QStringLiteral("SELECT 1 FROM pg_database WHERE datname = %1").arg(SqlLiteral(target.Database)),
                QStringLiteral("base de datos"));
            // PostgreSQL has no IF NOT EXISTS for databases, hence the query first. CREATE
            // DATABASE cannot run inside a transaction, so it comes on its own, before the BEGIN
            // below.
            if (!q.next()) {
                run(admin, QStringLiteral("CREATE DATABASE %1").arg(target.Database), QStringLiteral("base de datos"));
                created = true;
            }
            // Releases the query's result before its connection is closed and removed.
            q = QSqlQuery();
            admin.close();
        }
        QSqlDatabase::removeDatabase(adminName);
        QSqlDatabase db = connect(dbName, target.Database);
        {
            // to_regclass gives NULL for a table that does not exist, where naming the table
            // directly would be an error.
            QSqlQuery q =
                run(db, QStringLiteral("SELECT to_regclass('nm_pasal') IS NOT NULL"), QStringLiteral("revisión"));
            if (q.next() && q.value(0).toBool())
                throw EDatabaseError(
                    QStringLiteral(
                        "La base de datos «%1» del servidor %2 ya tiene las tablas de Teruvo; no se sobrescribe")
                        .arg(target.Database, where));
        }
        // Must come before FillDemoData, which needs the tables and reads the schema version to
        // decide about the history trigger.
        MigrateDatabase(db);
        // The transaction covers the data and also the role and its grant: PostgreSQL undoes
        // CREATE ROLE and GRANT like any other write. A failure before the COMMIT therefore leaves
        // no new login on the server, although roles do not belong to a single database.
        run(db, QStringLiteral("BEGIN"), QStringLiteral("grabación"));
        FillDemoData(db, records);
        QSqlQuery user(db);
        user.prepare(
            QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES (?, ?, 1, 'A')"));
        user.addBindValue(r.UserCode);
        user.addBindValue(QStringLiteral("Usuario de demostración"));
        if (!user.exec())
            throw EDatabaseError(
                QStringLiteral("No se pudo grabar el usuario «%1»: %2").arg(r.UserCode, PgError(user.lastError())));
        for (int e = 1; e <= 3; ++e)
            run(db,
                QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (%1, %2)")
                    .arg(SqlLiteral(r.UserCode))
                    .arg(e),
                QStringLiteral("empresas del usuario"));
        // The clerk logs in as itself: PostgreSQL keeps the password, the tables never do. A login
        // role serves every database of the server, so one that exists keeps its password.
        const QString role = u'"' + r.UserCode + u'"';
        // Role names are compared with their case. The role is created in double quotes for the
        // same reason: without them it would become "demo" and this query would not find it.
        r.ExistingUser =
            run(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = %1").arg(SqlLiteral(r.UserCode)),
                QStringLiteral("usuario"))
                .next();
        if (r.ExistingUser) {
            // The role's password was not changed, so neither a given nor a generated one may be
            // reported as valid.
            r.Password.clear();
            r.PasswordGenerated = false;
        } else {
            // Sent already hashed, so the password is in no statement text a server log could keep.
            const QVariant handle = db.driver()->handle();
            // Qt hands out the driver's native handle as a variant holding a PGconn pointer. The
            // type name is checked before the cast; any other driver gives null here and ends in
            // the error below.
            PGconn* pg = handle.isValid() && qstrcmp(handle.typeName(), "pg_conn*") == 0
                ? *static_cast<PGconn* const*>(handle.constData())
                : nullptr;
            // With no algorithm named, libpq asks the server for its password_encryption setting,
            // so this needs the open connection. The user name is passed as well because an MD5
            // hash includes it.
            char* hashed = pg
                ? PQencryptPasswordConn(pg, r.Password.toUtf8().constData(), r.UserCode.toUtf8().constData(), nullptr)
                : nullptr;
            if (!hashed)
                throw EDatabaseError(
                    QStringLiteral("No se pudo preparar la contraseña del usuario «%1»").arg(r.UserCode));
            // The text is copied first, because the buffer belongs to libpq and has to be released
            // with PQfreemem.
            const QString hashedText = QString::fromLatin1(hashed);
            PQfreemem(hashed);
            // PostgreSQL recognizes a password that is already hashed and stores it as it is.
            // CREATE ROLE takes no bound parameters, so the hash goes in as a literal.
            run(db, QStringLiteral("CREATE ROLE %1 WITH LOGIN PASSWORD %2").arg(role, SqlLiteral(hashedText)),
                QStringLiteral("usuario"));
        }
        // Granted only when missing, so the server has no notice to print about it.
        const bool member = r.ExistingUser
            && run(db,
                   QStringLiteral("SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                                  "JOIN pg_roles u ON u.oid = m.member WHERE g.rolname = %1 AND u.rolname = %2")
                       .arg(SqlLiteral(QString::fromUtf16(kClerkRole)), SqlLiteral(r.UserCode)),
                   QStringLiteral("usuario"))
                   .next();
        if (!member)
            run(db, QStringLiteral("GRANT %1 TO %2").arg(QString::fromUtf16(kClerkRole), role),
                QStringLiteral("usuario"));
        run(db, QStringLiteral("COMMIT"), QStringLiteral("grabación"));
        db.close();
        // The handle is emptied before removeDatabase, which expects no copy of it in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(dbName);
    } catch (...) {
        // The error may have come with either connection, both or none registered. The second
        // argument false fetches a connection without opening it, and a name that is not
        // registered does no harm.
        for (const QString& n : {adminName, dbName}) {
            QSqlDatabase::database(n, false).close();
            QSqlDatabase::removeDatabase(n);
        }
        // Nothing half-made stays behind: a database made here goes again.
        if (created) {
            try {
                // Connects to "postgres" again because a database cannot be dropped from a
                // connection to itself. FORCE ends other sessions that would block the drop.
                QSqlDatabase admin = connect(adminName, QStringLiteral("postgres"));
                QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(target.Database));
                admin.close();
            } catch (const Exception&) {}
            // Also needed when the connection failed to open, as its name was registered before
            // that. An error of the drop itself is swallowed above, so the caller gets the one
            // that stopped the creation.
            QSqlDatabase::removeDatabase(adminName);
        }
        throw;
    }
    return r;
}

}  // namespace Brevalo
