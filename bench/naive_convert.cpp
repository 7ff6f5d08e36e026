// naive_convert: the straightforward converter that the benchmark measures
// against: 200-byte lines read with fgets, scanned with sscanf, one fwrite a
// record. Reads "w.txt", writes "weapon.dat"; no prompt.
#include "weapon_record.h"

#include <cstdio>

int main()
{
    std::FILE* table = std::fopen("w.txt", "rb");
    std::FILE* output = std::fopen("weapon.dat", "wb");
    if (table == nullptr || output == nullptr) {
        return 1;
    }
    char line[200];
    WeaponRecord record{};
    int v[VALUE_COUNT] = {};
    unsigned char bytes[RECORD_SIZE];
    while (std::fgets(line, sizeof line, table) != nullptr) {
        int fields = std::sscanf(line, "%50s %d %d %d %d %d %d %d %d %d %d %d", reinterpret_cast<char*>(record.name),
                                 &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
        for (int i = 0; i < fields - 1; ++i) {
            record.values[i] = static_cast<std::int16_t>(v[i]);
        }
        replace_underscores(record);
        encode_weapon_record(record, bytes);
        std::fwrite(bytes, 1, RECORD_SIZE, output);
    }
    std::fclose(table);
    return std::fclose(output) == 0 ? 0 : 1;
}
