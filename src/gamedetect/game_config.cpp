#include "gamedetect/game_config.h"

namespace tarnwick {

bool portRuleMatches(const PortPriorityRule& rule, int port) {
    if (rule.Range) return port >= rule.Range->Min && port <= rule.Range->Max;
    return rule.Port != 0 && rule.Port == port;
}

const PortPriorityRule* firstMatchingPortRule(const std::vector<PortPriorityRule>& rules, int port) {
    for (const auto& rule : rules) {
        if (portRuleMatches(rule, port)) return &rule;
    }
    return nullptr;
}

namespace {

OrderedJson toJson(const std::vector<PortCmdlinePattern>& patterns) {
    OrderedJson out = OrderedJson::array();
    for (const auto& p : patterns) out.push_back({{"regex", p.Regex}, {"groupIndex", p.GroupIndex}});
    return out;
}

OrderedJson toJson(const PortPriorityRule& rule) {
    OrderedJson out;
    out["port"] = rule.Port;
    if (rule.Range) out["portRange"] = {{"min", rule.Range->Min}, {"max", rule.Range->Max}};
    out["score"] = rule.Score;
    out["reason"] = rule.Reason;
    return out;
}

// Reading: a missing or null member keeps the default; a member of the wrong type fails the whole record.
class Reader {
public:
    explicit Reader(const Json& object) : fields_(object) {}

    template <typename T>
    Reader& scalar(std::string_view key, T& out) {
        fields_.read(key, out);
        return *this;
    }
    Reader& strings(std::string_view key, std::vector<std::string>& out) {
        const Json& value = fields_.member(key);
        if (value.is_null()) return *this;
        if (!value.is_array()) return fail(key, "an array");
        out.clear();
        for (const auto& item : value) {
            if (!item.is_string()) return fail(key, "an array of strings");
            out.push_back(item.get<std::string>());
        }
        return *this;
    }
    template <typename T, typename Parse>
    Reader& list(std::string_view key, std::vector<T>& out, Parse parse) {
        const Json& value = fields_.member(key);
        if (value.is_null()) return *this;
        if (!value.is_array()) return fail(key, "an array");
        out.clear();
        for (const auto& item : value) {
            T element;
            if (auto status = parse(item, element); !status) return fail(key, status.errorText());
            out.push_back(std::move(element));
        }
        return *this;
    }
    template <typename T, typename Parse>
    Reader& object(std::string_view key, T& out, Parse parse) {
        const Json& value = fields_.member(key);
        if (value.is_null()) return *this;
        if (auto status = parse(value, out); !status) return fail(key, status.errorText());
        return *this;
    }
    Status status() const {
        if (error_) return *error_;
        return fields_.status();
    }

private:
    Reader& fail(std::string_view key, std::string_view what) {
        if (!error_) error_ = errorf("field \"{}\": {}", key, what);
        return *this;
    }

    JsonFields fields_;
    std::optional<Error> error_;
};

Status parsePortConfig(const Json& v, PortConfig& out) {
    return Reader(v).scalar("port", out.Port).scalar("protocol", out.Protocol).status();
}

Status parseCombination(const Json& v, IndicatorCombination& out) { return Reader(v).strings("all", out.All).status(); }

Status parseCmdline(const Json& v, CmdlineMatchers& out) {
    return Reader(v)
        .strings("indicators", out.Indicators)
        .strings("regexPatterns", out.RegexPatterns)
        .strings("strongIndicators", out.StrongIndicators)
        .list("strongIndicatorCombinations", out.StrongIndicatorCombinations, parseCombination)
        .status();
}

Status parseThreshold(const Json& v, FilesystemMatchThreshold& out) {
    return Reader(v)
        .scalar("minRequiredFiles", out.MinRequiredFiles)
        .scalar("minOptionalFiles", out.MinOptionalFiles)
        .scalar("minRequiredDirs", out.MinRequiredDirs)
        .scalar("minOptionalDirs", out.MinOptionalDirs)
        .scalar("alternativeCondition", out.AlternativeCondition)
        .status();
}

Status parseFilesystem(const Json& v, FilesystemMatchers& out) {
    return Reader(v)
        .strings("requiredFiles", out.RequiredFiles)
        .strings("optionalFiles", out.OptionalFiles)
        .strings("requiredDirs", out.RequiredDirs)
        .strings("optionalDirs", out.OptionalDirs)
        .object("matchThreshold", out.MatchThreshold, parseThreshold)
        .status();
}

Status parseWorkingDir(const Json& v, WorkingDirExtraction& out) {
    return Reader(v)
        .strings("argPatterns", out.ArgPatterns)
        .scalar("useCwd", out.UseCwd)
        .scalar("useExeDir", out.UseExeDir)
        .status();
}

Status parsePattern(const Json& v, PortCmdlinePattern& out) {
    return Reader(v).scalar("regex", out.Regex).scalar("groupIndex", out.GroupIndex).status();
}

Status parseRange(const Json& v, std::optional<PortRange>& out) {
    PortRange range;
    auto status = Reader(v).scalar("min", range.Min).scalar("max", range.Max).status();
    if (status) out = range;
    return status;
}

Status parseRule(const Json& v, PortPriorityRule& out) {
    return Reader(v)
        .scalar("port", out.Port)
        .object("portRange", out.Range, parseRange)
        .scalar("score", out.Score)
        .scalar("reason", out.Reason)
        .status();
}

Status parsePortDetection(const Json& v, PortDetection& out) {
    return Reader(v)
        .list("cmdlinePatterns", out.CmdlinePatterns, parsePattern)
        .list("hostCmdlinePatterns", out.HostCmdlinePatterns, parsePattern)
        .scalar("fallbackPort", out.FallbackPort)
        .list("priorityRules", out.PriorityRules, parseRule)
        .scalar("preferredProtocol", out.PreferredProtocol)
        .scalar("socketState", out.SocketState)
        .status();
}

Status parseScoring(const Json& v, ScoringWeights& out) {
    return Reader(v)
        .scalar("strongCmdlineIndicator", out.StrongCmdlineIndicator)
        .scalar("cmdlineIndicator", out.CmdlineIndicator)
        .scalar("filesystemMatch", out.FilesystemMatch)
        .scalar("typicalPort", out.TypicalPort)
        .scalar("jarFilename", out.JarFilename)
        .scalar("processTypeMatch", out.ProcessTypeMatch)
        .scalar("acceptanceThreshold", out.AcceptanceThreshold)
        .status();
}

}  // namespace

OrderedJson toJson(const GameConfig& game) {
    OrderedJson out;
    out["id"] = game.ID;
    out["name"] = game.Name;
    out["enabled"] = game.Enabled;
    out["processNames"] = game.ProcessNames;
    OrderedJson ports = OrderedJson::array();
    for (const auto& p : game.DefaultPorts) ports.push_back({{"port", p.Port}, {"protocol", p.Protocol}});
    out["defaultPorts"] = std::move(ports);
    out["defaultProtocol"] = game.Protocol;
    out["autoDetect"] = game.AutoDetect;

    OrderedJson combinations = OrderedJson::array();
    for (const auto& c : game.Cmdline.StrongIndicatorCombinations) combinations.push_back({{"all", c.All}});
    out["cmdlineMatchers"] = {{"indicators", game.Cmdline.Indicators},
                              {"regexPatterns", game.Cmdline.RegexPatterns},
                              {"strongIndicators", game.Cmdline.StrongIndicators},
                              {"strongIndicatorCombinations", std::move(combinations)}};
    const auto& fs = game.Filesystem;
    out["filesystemMatchers"] = {{"requiredFiles", fs.RequiredFiles},
                                 {"optionalFiles", fs.OptionalFiles},
                                 {"requiredDirs", fs.RequiredDirs},
                                 {"optionalDirs", fs.OptionalDirs},
                                 {"matchThreshold",
                                  {{"minRequiredFiles", fs.MatchThreshold.MinRequiredFiles},
                                   {"minOptionalFiles", fs.MatchThreshold.MinOptionalFiles},
                                   {"minRequiredDirs", fs.MatchThreshold.MinRequiredDirs},
                                   {"minOptionalDirs", fs.MatchThreshold.MinOptionalDirs},
                                   {"alternativeCondition", fs.MatchThreshold.AlternativeCondition}}}};
    out["workingDirExtraction"] = {{"argPatterns", game.WorkingDir.ArgPatterns},
                                   {"useCwd", game.WorkingDir.UseCwd},
                                   {"useExeDir", game.WorkingDir.UseExeDir}};
    OrderedJson rules = OrderedJson::array();
    for (const auto& rule : game.Ports.PriorityRules) rules.push_back(toJson(rule));
    out["portDetection"] = {{"cmdlinePatterns", toJson(game.Ports.CmdlinePatterns)},
                            {"hostCmdlinePatterns", toJson(game.Ports.HostCmdlinePatterns)},
                            {"fallbackPort", game.Ports.FallbackPort},
                            {"priorityRules", std::move(rules)},
                            {"preferredProtocol", game.Ports.PreferredProtocol},
                            {"socketState", game.Ports.SocketState}};
    const auto& s = game.Scoring;
    out["scoring"] = {{"strongCmdlineIndicator", s.StrongCmdlineIndicator},
                      {"cmdlineIndicator", s.CmdlineIndicator},
                      {"filesystemMatch", s.FilesystemMatch},
                      {"typicalPort", s.TypicalPort},
                      {"jarFilename", s.JarFilename},
                      {"processTypeMatch", s.ProcessTypeMatch},
                      {"acceptanceThreshold", s.AcceptanceThreshold}};
    return out;
}

Result<GameConfig> gameConfigFromJson(const Json& value) {
    GameConfig game;
    auto status = Reader(value)
                      .scalar("id", game.ID)
                      .scalar("name", game.Name)
                      .scalar("enabled", game.Enabled)
                      .strings("processNames", game.ProcessNames)
                      .list("defaultPorts", game.DefaultPorts, parsePortConfig)
                      .scalar("defaultProtocol", game.Protocol)
                      .scalar("autoDetect", game.AutoDetect)
                      .object("cmdlineMatchers", game.Cmdline, parseCmdline)
                      .object("filesystemMatchers", game.Filesystem, parseFilesystem)
                      .object("workingDirExtraction", game.WorkingDir, parseWorkingDir)
                      .object("portDetection", game.Ports, parsePortDetection)
                      .object("scoring", game.Scoring, parseScoring)
                      .status();
    if (!status) return status.error();
    return game;
}

OrderedJson toJson(const GamePresentation& presentation) {
    OrderedJson out;
    out["id"] = presentation.ID;
    out["name"] = presentation.Name;
    if (!presentation.Icon.empty()) out["icon"] = presentation.Icon;
    if (!presentation.Notice.empty()) out["notice"] = presentation.Notice;
    if (!presentation.HelpURL.empty()) out["helpUrl"] = presentation.HelpURL;
    if (!presentation.NoticeURL.empty()) out["noticeUrl"] = presentation.NoticeURL;
    return out;
}

}  // namespace tarnwick
