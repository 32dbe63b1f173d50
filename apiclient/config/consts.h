// Keys of a check bundle's "config" map, as the service names them. The
// check types use them to carry their settings (CheckBundle::Config).
#ifndef APICLIENT_CONFIG_CONSTS_H_
#define APICLIENT_CONFIG_CONSTS_H_

namespace apiclient::config {

// Web checks (http, json).
inline constexpr char AuthMethod[] = "auth_method";
inline constexpr char AuthPassword[] = "auth_password";
inline constexpr char AuthUser[] = "auth_user";
inline constexpr char Body[] = "body";  // the body pattern of an http check
inline constexpr char Code[] = "code";
inline constexpr char Extract[] = "extract";
inline constexpr char HeaderPrefix[] = "header_";  // followed by the header name
inline constexpr char HTTPVersion[] = "http_version";
inline constexpr char Method[] = "method";
inline constexpr char Payload[] = "payload";
inline constexpr char ReadLimit[] = "read_limit";
inline constexpr char URL[] = "url";

// TLS settings (http, json, tcp, tessaly).
inline constexpr char CAChain[] = "ca_chain";
inline constexpr char CertFile[] = "certificate_file";
inline constexpr char Ciphers[] = "ciphers";
inline constexpr char KeyFile[] = "key_file";

// Several types (http, json, tcp, tessaly).
inline constexpr char Port[] = "port";

// tcp.
inline constexpr char BannerMatch[] = "banner_match";
inline constexpr char UseSSL[] = "use_ssl";

// ping_icmp.
inline constexpr char AvailNeeded[] = "avail_needed";
inline constexpr char Count[] = "count";
inline constexpr char Interval[] = "interval";  // milliseconds

// httptrap; the service spells the key with an "h".
inline constexpr char AsyncMetrics[] = "asynch_metrics";
inline constexpr char Secret[] = "secret";

// quelm.
inline constexpr char Query[] = "query";

// cloudwatch.
inline constexpr char APIKey[] = "api_key";
inline constexpr char APISecret[] = "api_secret";
inline constexpr char CloudwatchMetrics[] = "cloudwatch_metrics";
inline constexpr char DimPrefix[] = "dim_";  // followed by the dimension name
inline constexpr char Granularity[] = "granularity";
inline constexpr char Namespace[] = "namespace";
inline constexpr char Version[] = "version";

// tessaly.
inline constexpr char CheckNameBlacklist[] = "check_name_blacklist";
inline constexpr char NodeBlacklist[] = "node_blacklist";
inline constexpr char ServiceBlacklist[] = "service_blacklist";

// mysql, postgres.
inline constexpr char DSN[] = "dsn";
inline constexpr char SQL[] = "sql";

// Keys the service adds on its own; reads of every type drop them.
inline constexpr char ReverseSecretKey[] = "reverse:secret_key";
inline constexpr char SubmissionURL[] = "submission_url";

}  // namespace apiclient::config

#endif  // APICLIENT_CONFIG_CONSTS_H_
