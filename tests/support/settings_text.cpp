#include "settings_text.h"

#include "crypto.h"

#include <vector>

std::string Stored(const std::string& plain)
{
    std::vector<char> hex(16 * ((plain.size() + 7) / 8) + 1);
    EncryptHexValue(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), hex.data(),
                    GetKeyText());
    return hex.data();
}

std::string Entry(const std::string& key, const std::string& plain, const std::string& section, int client)
{
    return "[" + key + "];" + section + ";\n" + std::to_string(client) + ";" + key + ";" + Stored(plain) + "\n";
}

std::string ConnectFile(const std::string& dataSource, const std::string& login, const std::string& password)
{
    return Entry("SQLSERVER", dataSource) + Entry("LOGIN", login) + Entry("PASS", password);
}
