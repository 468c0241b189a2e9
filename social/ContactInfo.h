#pragma once

#include <string>

namespace daymark {

// A phone contact as a recipient: one record per phone number.
class ContactInfo {
public:
    std::string fullname;
    std::string phoneNumber;

    void setFullname(std::string name) { fullname = std::move(name); }
    void setPhoneNumber(std::string number) { phoneNumber = std::move(number); }
};

}
