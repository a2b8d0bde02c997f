// Comma text both ways: any text read, written and read again gives the same list; any list
// (entries without NUL) written and read gives itself back.
#include "FuzzCheck.h"
#include "platform/sysutils/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);

    TStringList read;
    read.SetCommaText(text);
    FUZZ_CHECK(read.Count() <= text.size() + 1, text);
    for (int i = 0; i < read.Count(); ++i)
        FUZZ_CHECK(!read.Get(i).contains(QChar(0)), text);
    TStringList again;
    again.SetCommaText(read.CommaText());
    FUZZ_CHECK(again.ToStringList() == read.ToStringList(), read.CommaText());

    // The same input as a list: entries split at U+001F, NUL removed (reading stops there).
    QString entries = text;
    entries.remove(QChar(0));
    TStringList list;
    list.SetStrings(entries.split(QChar(0x1F)));
    TStringList back;
    back.SetCommaText(list.CommaText());
    FUZZ_CHECK(back.ToStringList() == list.ToStringList(), list.CommaText());
    return 0;
}
