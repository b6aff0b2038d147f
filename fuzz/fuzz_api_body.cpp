// The request wrapper after the bytes arrived: body decoding, the mapping of a status and body to the error
// the user sees, and the reading of a history answer.
#include "apidetail.h"
#include "apierror.h"
#include "fuzzsupport.h"
#include "inputlimits.h"

using namespace zav;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the status (100..599), the rest is the body.
    const int status = 100 + (data[0] | (data[1] << 8)) % 500;
    const QByteArray body = fuzz::bytes(data + 2, size - 2);
    const auto value = apidetail::decode(body);
    if (status >= 200 && status <= 299) {
        try {
            const HistoryPage page = apidetail::page(value);
            // Each record is typed by the reader; what is left to hold is the page's bound.
            fuzz::require(page.size() <= page.served && page.size() <= limits::historyRecords);
        } catch (const ShapeError &) {
        }
        return 0;
    }
    const ApiError error = apidetail::failure(status, value);
    // Only the service's own detail can leave the text empty: every fallback has words.
    const bool emptyDetail = value && value->isObject() && value->toObject().value(u"detail"_s).isString()
        && value->toObject().value(u"detail"_s).toString().isEmpty();
    fuzz::require(!error.message.isEmpty() || emptyDetail);
    fuzz::require(error.sessionExpired == (status == 401));
    return 0;
}
