// The yardstick for the batch command: a plain pipeline on libphonenumber that reads a text file
// line by line, parses each line as a number of region CN, validates it and asks the offline
// geocoder for its Chinese description. It writes nothing; it prints the count of lines, valid
// numbers and described numbers, and is only timed (bench/compare_batch.sh).
// Usage: libphonenumber_pipeline FILE
#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberOfflineGeocoder;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumberOfflineGeocoder geocoder;
    const icu::Locale zh("zh", "CN");

    long lines = 0, valid = 0, described = 0;
    std::size_t description_bytes = 0;
    std::string line;
    PhoneNumber number;
    while (std::getline(in, line)) {
        ++lines;
        if (util->Parse(line, "CN", &number) != PhoneNumberUtil::NO_PARSING_ERROR) continue;
        if (!util->IsValidNumber(number)) continue;
        ++valid;
        const std::string description = geocoder.GetDescriptionForValidNumber(number, zh);
        if (!description.empty()) ++described;
        description_bytes += description.size();
    }
    std::printf("%ld lines, %ld valid, %ld described (%zu bytes)\n", lines, valid, described,
                description_bytes);
    return 0;
}
