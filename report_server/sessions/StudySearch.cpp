#include "report_server/sessions/StudySearch.h"

#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/RequestDates.h"

using platform::SqlValue;
using platform::Statement;
using platform::Status;
using namespace link_commands;

namespace {

enum class Match { Equals, Contains, SameDay };

struct Criterion {
    int code;            // field of the study information record
    const char* column;  // qualified column it narrows
    Match match;
};

const Criterion kCriteria[] = {
    {StudyInfoRecord::PatientID, "p.PatientID", Match::Equals},
    {StudyInfoRecord::StudyDate, "s.StudyDate", Match::SameDay},
    {StudyInfoRecord::StudyDescription, "s.Description", Match::Contains},
    {StudyInfoRecord::BodyPart, "s.BodyPart", Match::Contains},
    {StudyInfoRecord::ExamMothed, "s.ExamMothed", Match::Contains},
    {StudyInfoRecord::ExamTech, "s.ExamTech", Match::Contains},
    {StudyInfoRecord::ExamType, "s.ExamType", Match::Contains},
    {StudyInfoRecord::StudyUID, "s.StudyUID", Match::Equals},
    {StudyInfoRecord::StudyID, "s.StudyID", Match::Equals},
    {StudyInfoRecord::Name, "p.Name", Match::Contains},
    {StudyInfoRecord::Sex, "p.Sex", Match::Equals},
    {StudyInfoRecord::Birth, "p.Birth", Match::Equals},
    {StudyInfoRecord::Tel, "p.Tel", Match::Contains},
    {StudyInfoRecord::Address, "p.Address", Match::Contains},
};

// A LIKE pattern that finds text anywhere, with the pattern's own characters
// (and the escape character) taken literally.
std::string ContainsPattern(const std::string& text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

std::string TextOf(const SqlValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return {};
}

std::string SlashDateOf(const SqlValue& value)
{
    return SlashDate(platform::DateTime::FromText(TextOf(value)));
}

// Runs a one-number query; *count keeps its value when it fails.
Status CountRows(platform::Database& db, const char* sql, const std::string& key, std::int32_t* count)
{
    Status status;
    Statement* statement = db.Cached(sql, &status);
    if (!statement)
        return status;
    if (!(status = statement->Bind({key})))
        return status;
    Statement::StepResult step = statement->Step();
    if (step == Statement::StepResult::Row) {
        const SqlValue value = statement->Column(0);
        const auto* number = std::get_if<std::int64_t>(&value);
        *count = number ? static_cast<std::int32_t>(*number) : 0;
    }
    status = step == Statement::StepResult::Error ? statement->LastError() : Status::Ok();
    statement->Reset();
    return status;
}

}  // namespace

StudySearchQuery BuildStudySearchQuery(const CClientSession& session)
{
    StudySearchQuery query;
    query.sql =
        "SELECT p.PatientID, p.Name, p.Sex, p.Birth, p.Tel, p.Address, s.StudyUID, s.StudyID, "
        "s.ExamType, s.BodyPart, s.ExamMothed, s.ExamTech, s.StudyDate, s.Modality, s.KeyImage, "
        "s.Description FROM patient AS p JOIN study AS s ON p.PatientID = s.PatientID";
    std::vector<std::string> conditions;
    auto bind = [&query](SqlValue value) {
        query.values.push_back(std::move(value));
        return "?" + std::to_string(query.values.size());
    };
    for (const Criterion& criterion : kCriteria) {
        const std::string gbk = session.studyInfo.Field(criterion.code);
        if (gbk.empty())
            continue;
        // Bytes that are no GBK character are part of the criterion, not dropped.
        const std::string text = platform::GbkToUtf8(gbk).value_or(platform::GbkToUtf8Replacing(gbk));
        switch (criterion.match) {
        case Match::Equals:
            conditions.push_back(std::string(criterion.column) + " = " + bind(text));
            break;
        case Match::Contains:
            conditions.push_back(std::string(criterion.column) + " LIKE " + bind(ContainsPattern(text)) +
                                 " ESCAPE '\\'");
            break;
        case Match::SameDay:
            conditions.push_back("substr(" + std::string(criterion.column) + ", 1, 10) = " +
                                 bind(ReadTypedDate(text, ShortYear::AddCentury).IsoText()));
            break;
        }
    }
    if (!session.searchFrom.empty()) {
        const CalendarDate from = ReadTypedDate(session.searchFrom, ShortYear::AddCentury);
        const std::string day = "substr(s.StudyDate, 1, 10)";
        if (!session.searchTo.empty() && ReadTypedDate(session.searchTo, ShortYear::AddCentury) > from) {
            const CalendarDate to = ReadTypedDate(session.searchTo, ShortYear::AddCentury);
            conditions.push_back(day + " >= " + bind(from.IsoText()) + " AND " + day + " <= " + bind(to.IsoText()));
        } else {
            conditions.push_back(day + " >= " + bind(from.IsoText()));
        }
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        query.sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    query.sql += " LIMIT " + std::to_string(kStudySearchRowLimit);
    return query;
}

int RunStudySearch(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return -1;
    reply.Long(CMD_SEARCH_BEGIN, 0);
    const StudySearchQuery query = BuildStudySearchQuery(session);
    Statement statement;
    Status status = statement.Prepare(sets.Database().Handle(), query.sql);
    if (status)
        status = statement.Bind(query.values);
    int sent = 0;
    while (status) {
        Statement::StepResult step = statement.Step();
        if (step == Statement::StepResult::Error)
            status = statement.LastError();
        if (step != Statement::StepResult::Row)
            break;
        auto column = [&statement](int index) { return TextOf(statement.Column(index)); };
        const std::pair<int, std::string> fields[] = {
            {1001, column(1)}, {1000, column(0)}, {1002, column(2)}, {1003, column(3)},
            {1004, column(4)}, {1005, column(5)}, {1006, column(6)}, {1007, column(7)},
            {1008, column(8)}, {1009, column(9)}, {1010, column(10)}, {1011, column(11)},
            {1016, column(13)}, {1012, SlashDateOf(statement.Column(12))}, {1013, column(14)},
            {1014, column(15)},
        };
        for (const auto& [code, text] : fields)
            reply.Text(code, text);

        const std::string studyUid = column(6);
        std::int32_t series = 0;
        std::int32_t images = 0;
        status = CountRows(sets.Database(), "SELECT COUNT(*) FROM series WHERE StudyUID = ?1", studyUid, &series);
        if (status)
            status = CountRows(sets.Database(),
                               "SELECT COUNT(*) FROM image WHERE SerInsUID IN "
                               "(SELECT SerInsUID FROM series WHERE StudyUID = ?1)",
                               studyUid, &images);
        reply.Long(CMD_SEARCH_SERIES_COUNT, series);
        if (!reply.Long(CMD_SEARCH_IMAGE_COUNT, images))
            break;  // the client is gone
        if (status)
            ++sent;
    }
    if (!status)
        LOG_ERROR("study search: " << status.text());
    reply.Long(CMD_SEARCH_TOTAL, sent);
    return sent;
}
