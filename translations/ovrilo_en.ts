<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>Ovrilo</name>
    <message>
        <location filename="../preview/MessagePreview.cpp"/>
        <source>

……（內容過長，以下未顯示）</source>
        <translation>

... (Too long: the rest is not shown)</translation>
    </message>
    <message>
        <location filename="../preview/MessagePreview.cpp"/>
        <source>……（另有 %1 個附件）</source>
        <translation>... (%1 more attachments)</translation>
    </message>
    <message>
        <location filename="../ui/AppInfo.cpp"/>
        <source>
POP3 郵件預覽與清理</source>
        <translation>
POP3 mailbox preview and clean-up</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>%1 至 %2</source>
        <translation>%1 to %2</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>%1的伺服器出示的憑證未受信任。</source>
        <translation>The certificate of %1's server is not trusted.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>SHA-256 指紋：</source>
        <translation>SHA-256 fingerprint:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>不要信任(&amp;N)</source>
        <translation>Do &amp;not trust</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>主體：</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>伺服器的憑證</source>
        <translation>Server certificate</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>伺服器的金鑰變了，這可能表示有人在您與伺服器之間攔截連線。</source>
        <translation>The server's key has changed, which may mean that someone is in between you and the server.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>伺服器這次的 SHA-256 指紋：</source>
        <translation>SHA-256 fingerprint shown now:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>信任後，此帳號只接受這一個憑證。</source>
        <translation>Once trusted, this account accepts this certificate and no other.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>信任此憑證(&amp;T)</source>
        <translation>&amp;Trust this certificate</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>再於帳號管理中刪除此帳號的 tls-fingerprint= 並重新連線。</source>
        <translation>then remove tls-fingerprint= from this account's line in the account manager and connect again.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>名稱：</source>
        <translation>Names:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>它出示的憑證不是此帳號信任的那一個。</source>
        <translation>The certificate it showed is not the one this account trusts.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>憑證不是發給這個主機（%1）的。</source>
        <translation>The certificate was not issued for this host (%1).</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>憑證尚未生效。</source>
        <translation>The certificate is not valid yet.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>憑證已過期。</source>
        <translation>The certificate has expired.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>憑證有問題：%1</source>
        <translation>The certificate has a problem: %1</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>有效期間：</source>
        <translation>Valid:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>此帳號信任的 SHA-256 指紋：</source>
        <translation>SHA-256 fingerprint this account trusts:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>簽發者不是受信任的憑證機構。</source>
        <translation>Its issuer is not a trusted certificate authority.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>簽發者：</source>
        <translation>Issuer:</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>若伺服器確實換了憑證，請先向管理員核對新的指紋，</source>
        <translation>If the server really has a new certificate, check its new fingerprint with the administrator,</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>請只在這個指紋與伺服器管理員告訴您的相符時才信任它。</source>
        <translation>Trust it only if this fingerprint matches the one the server's administrator gave you.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>警告：%1的伺服器金鑰變了！</source>
        <translation>Warning: the key of %1's server has changed!</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。</source>
        <translation>The certificate is self-signed: no trusted certificate authority vouches for it.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>這種憑證無法在此信任。</source>
        <translation>A certificate like this cannot be trusted here.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>連線已中止，沒有送出密碼。</source>
        <translation>The connection was ended; no password was sent.</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>關閉(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <location filename="../ui/CertificateDialog.cpp"/>
        <source>（無）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>伺服器拒絕了使用者名稱或密碼，請檢查是否正確。</source>
        <translation>The server refused the user name or password; check that they are right.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>伺服器暫時發生問題，請稍後再試。</source>
        <translation>The server has a temporary problem; try again later.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>伺服器發生持續的問題，請洽詢伺服器的管理員。</source>
        <translation>The server has a lasting problem; ask its administrator.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>另一個程式正在使用這個信箱，請關閉它，或稍候再試。</source>
        <translation>Another program is using this mailbox; close it, or wait and try again.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>此伺服器每%1分鐘只允許登入一次，請於%2後再試。</source>
        <translation>This server allows a login only every %1 minutes; try again at %2.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>此伺服器每分鐘只允許登入一次，請於%1後再試。</source>
        <translation>This server allows a login only once a minute; try again at %1.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>此伺服器每隔幾分鐘才允許登入一次，請稍後再試。</source>
        <translation>This server allows a login only every few minutes; try again later.</translation>
    </message>
    <message>
        <location filename="../ui/MessageRow.cpp"/>
        <source>(無)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <location filename="../ui/MessageRow.cpp"/>
        <source>大小: %1
日期: %2
寄件人: %3</source>
        <translation>Size: %1
Date: %2
From: %3</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>主旨:</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>副本:</source>
        <translation>Cc:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>大小:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>寄件人:</source>
        <translation>From:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>收件人:</source>
        <translation>To:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>日期:</source>
        <translation>Date:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>無法預覽第 %1 封郵件:
%2</source>
        <translation>Message %1 cannot be previewed:
%2</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>附件:</source>
        <translation>Attachments:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>預覽郵件</source>
        <translation>Preview</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>預覽郵件 - 第 %1 封</source>
        <translation>Preview - message %1</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>顯示更多(&amp;M)</source>
        <translation>Show &amp;more</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>（以下內容未下載）</source>
        <translation>(The rest was not downloaded)</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>（無法讀取這封郵件的內容）</source>
        <translation>(The content of this message cannot be read)</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>主旨</source>
        <translation>Subject</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>主機</source>
        <translation>Host</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>伺服器未確認</source>
        <translation>Not confirmed by the server</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>使用者</source>
        <translation>User</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>共 %1 筆，顯示 %2 筆</source>
        <translation>%1 entries, %2 shown</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>刪除紀錄</source>
        <translation>Deletion record</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>副本</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>大小上限(MB):</source>
        <translation>Size limit (MB):</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>寄件人</source>
        <translation>From</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>已刪除</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>帳號</source>
        <translation>Account</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>搜尋寄件人或主旨</source>
        <translation>Search sender or subject</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>時間</source>
        <translation>Time</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>未保存：大於 keep-copies 的大小</source>
        <translation>Not kept: larger than the keep-copies size</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>未勾選，手動刪除</source>
        <translation>Unticked by hand</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>狀態</source>
        <translation>Status</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>編號</source>
        <translation>No.</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>讀取中...</source>
        <translation>Reading...</translation>
    </message>
    <message>
        <location filename="../ui/RowTriage.cpp"/>
        <source>分類規則檔無法讀取：%1</source>
        <translation>The rules file cannot be read: %1</translation>
    </message>
    <message>
        <location filename="../ui/RowTriage.cpp"/>
        <source>分類規則第 %1 行未採用，其餘照常適用</source>
        <translation>Rules file: line %1 not used; the other rules apply</translation>
    </message>
    <message>
        <location filename="../ui/RowTriage.cpp"/>
        <source>學習過濾器 bogofilter 未安裝：只依規則與伺服器的判定分類</source>
        <translation>The learning filter (bogofilter) is not installed: rows are sorted by the rules and the server's verdicts alone</translation>
    </message>
    <message>
        <location filename="../ui/RowTriage.cpp"/>
        <source>學習過濾器未能記下您的標記</source>
        <translation>The learning filter could not register your mark</translation>
    </message>
    <message>
        <location filename="../ui/RowTriage.cpp"/>
        <source>學習過濾器沒有回應：其餘郵件只依規則與伺服器的判定分類</source>
        <translation>The learning filter did not answer: the other rows are sorted by the rules and the server's verdicts alone</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>一行一條規則，先符合者為準；# 開頭為註解</source>
        <translation>One rule a line, the first that matches wins; # begins a comment</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>儲存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>分類規則</source>
        <translation>Sorting rules</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行起：規則太多，未採用</source>
        <translation>From line %1 on: too many rules, not used</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：「%2」不是大小</source>
        <translation>Line %1: “%2” is no size</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：「%2」不是正規表示式</source>
        <translation>Line %1: “%2” is no regular expression</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：不是 UTF-8 文字</source>
        <translation>Line %1: not UTF-8 text</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：不認得的條件「%2」</source>
        <translation>Line %1: unknown condition “%2”</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：太長</source>
        <translation>Line %1: too long</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：引號沒有結束</source>
        <translation>Line %1: a quote is not closed</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：未採用</source>
        <translation>Line %1: not used</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：條件不接受「%2」</source>
        <translation>Line %1: the condition does not take “%2”</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：條件缺少值</source>
        <translation>Line %1: the condition needs a value</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：規則之後多了「%2」</source>
        <translation>Line %1: “%2” after a complete rule</translation>
    </message>
    <message>
        <location filename="../ui/RulesWindow.cpp"/>
        <source>第 %1 行：規則須以 keep 或 junk 開頭</source>
        <translation>Line %1: a rule begins with keep or junk</translation>
    </message>
    <message>
        <location filename="../ui/SessionReview.cpp"/>
        <source>另有%1封郵件因無法保存副本而未刪除</source>
        <translation>%1 more messages were not deleted because their copies could not be kept</translation>
    </message>
    <message>
        <location filename="../ui/SessionReview.cpp"/>
        <source>第%1封郵件未刪除：刪除前無法保存副本（%2）</source>
        <translation>Message %1 was not deleted: its copy could not be kept before deleting (%2)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件並未刪除。</source>
        <translation>The server did not confirm the deletions: under RFC 1939, the messages marked for deletion (%1) were not deleted.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件未刪除或未全部刪除。</source>
        <translation>The server did not confirm the deletions: under RFC 1939, the messages marked for deletion (%1) were not deleted, or not all of them.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>分類規則(&amp;R)</source>
        <translation>&amp;Sorting rules</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>刪除未勾選之郵件(&amp;2)</source>
        <translation>&amp;Delete unchecked messages</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>刪除紀錄(&amp;H)</source>
        <translation>Deletion &amp;record</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>寄件人加入好友(&amp;F)</source>
        <translation>Add senders to &amp;friends</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>封鎖寄件人(&amp;B)</source>
        <translation>&amp;Block senders</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>尚未連線</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>帳號管理(&amp;1)</source>
        <translation>&amp;Accounts...</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>復原刪除(&amp;5)</source>
        <translation>&amp;Undo deletions</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>標為垃圾郵件(&amp;J)</source>
        <translation>Mark as &amp;junk</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>標為非垃圾郵件(&amp;K)</source>
        <translation>Mark as not junk (&amp;K)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>檔案(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>目前共有%1封郵件</source>
        <translation>Messages: %1</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>結束程式(&amp;2)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>結束連線(&amp;3)</source>
        <translation>&amp;End connection</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>請先結束主機連線!</source>
        <translation>End the connection first!</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>連上主機(&amp;1)</source>
        <translation>&amp;Connect...</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>郵件(&amp;L)</source>
        <translation>Mai&amp;l</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>關於(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>關於作者(&amp;1)</source>
        <translation>About &amp;Ovrilo</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>預覽郵件(&amp;4)</source>
        <translation>&amp;Preview message</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>取消(&amp;2)   </source>
        <translation>Ca&amp;ncel</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>密碼 :     </source>
        <translation>Pass:</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>找不到設定檔!</source>
        <translation>Cannot find the account file ovrilo.txt!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>無主機位址!</source>
        <translation>No host address!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>無使用者帳號!</source>
        <translation>No user account!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>無密碼!</source>
        <translation>No password!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>由指令提供密碼</source>
        <translation>The password comes from a command</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>由瀏覽器登入</source>
        <translation>Sign-in through the browser</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>登入後存入鑰匙圈</source>
        <translation>Stored in the keyring after login</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>等候瀏覽器登入...</source>
        <translation>Waiting for the sign-in in the browser...</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>與%1連線中...</source>
        <translation>Connected to %1</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>與%1連線失敗!</source>
        <translation>Could not connect to %1!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>請在瀏覽器中登入%1...</source>
        <translation>Sign in to %1 in the browser...</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>讀取鑰匙圈中...</source>
        <translation>Reading the keyring...</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>連上主機(&amp;1)    </source>
        <translation>&amp;Connect</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>鑰匙圈無法使用</source>
        <translation>The keyring is not available</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>儲存(&amp;S)  </source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>取消(&amp;C)  </source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>帳號管理</source>
        <translation>Accounts</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>格式 : 名稱;主機位址;帳號;密碼                           </source>
        <translation>Format: name;host;account;password</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>保留</source>
        <translation>Kept</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>保留：%3 的 %1 結果為 %2（%4）</source>
        <translation>Kept: %1 %2 for %3 (%4)</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>保留：規則 %1，%2</source>
        <translation>Kept: rule %1, %2</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>保留：過濾器 %1</source>
        <translation>Kept: filter %1</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>垃圾郵件</source>
        <translation>Junk</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>垃圾郵件：%3 的 %1 結果為 %2（%4）</source>
        <translation>Junk: %1 %2 for %3 (%4)</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>垃圾郵件：伺服器標為垃圾郵件（%1）</source>
        <translation>Junk: flagged as spam by the server (%1)</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>垃圾郵件：規則 %1，%2</source>
        <translation>Junk: rule %1, %2</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>垃圾郵件：過濾器 %1</source>
        <translation>Junk: filter %1</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>好友：%1</source>
        <translation>Friend: %1</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>封鎖的寄件人：%1</source>
        <translation>Blocked sender: %1</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>您標為垃圾郵件</source>
        <translation>You marked it as junk</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>您標為非垃圾郵件</source>
        <translation>You marked it as not junk</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>無法判斷</source>
        <translation>Unsure</translation>
    </message>
    <message>
        <location filename="../ui/VerdictText.cpp"/>
        <source>無法判斷：過濾器 %1</source>
        <translation>Unsure: filter %1</translation>
    </message>
</context>
</TS>
